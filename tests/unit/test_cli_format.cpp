// The command line's document writers: CSV fields, the UTC time text, the terminal table and the
// JSON writer.

#include "cli_format.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

// Calls the writers directly and compares their text, without files or a running application.
// Several slots share their name with the function they test.
class TestCliFormat : public QObject {
    Q_OBJECT

private slots:
    void csvField_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Pixel 7"
                               << "Pixel 7";
        QTest::newRow("empty") << ""
                               << "";
        // A leading "=", "+", "-" or "@" could make a spreadsheet evaluate the cell, so an
        // apostrophe is put in front to keep it text.
        QTest::newRow("formula") << "=1+1"
                                 << "'=1+1";
        QTest::newRow("plus") << "+44 20"
                              << "'+44 20";
        // The rule looks only at the first character, so a plain negative number gets the
        // apostrophe as well.
        QTest::newRow("minus") << "-2"
                               << "'-2";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        // Only the start of a field matters. An equals sign further in changes nothing.
        QTest::newRow("formula inside") << "a=b"
                                        << "a=b";
        QTest::newRow("comma") << "Lee, Ann"
                               << "\"Lee, Ann\"";
        QTest::newRow("quotes") << "the \"lab\""
                                << "\"the \"\"lab\"\"\"";
        // The line break is kept as it is, and the quotes around the field stop it from ending the
        // record.
        QTest::newRow("line break") << "a\r\nb"
                                    << "\"a\r\nb\"";
        // Both rules apply, the apostrophe first. It ends up inside the quotes, directly before
        // the equals sign, and each inner quote is doubled.
        QTest::newRow("formula and comma") << "=HYPERLINK(\"x\",\"y\")"
                                           << "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"";
    }
    void csvField() {
        QFETCH(QString, value);
        QFETCH(QString, field);
        // The leading :: is needed, because inside the class the plain name means this slot.
        QCOMPARE(::csvField(value), field);
    }

    void isoUtcText_data() {
        // There is no column for the expected text, as Qt's own formatting supplies it in the
        // test.
        QTest::addColumn<qint64>("msecs");
        QTest::newRow("epoch") << qint64(0);
        QTest::newRow("recent") << qint64(1765790454123);
        // One millisecond before midnight UTC, where rounding up would show the next day.
        QTest::newRow("last ms of a day") << qint64(1765843199999);
        // The 7 milliseconds have to be padded to .007.
        QTest::newRow("leap day")
            << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 7), Qt::UTC).toMSecsSinceEpoch();
        // Has to give 1969-12-31T23:59:59.999Z. Integer division that truncates towards zero would
        // put -1 on day 0 with a negative time.
        QTest::newRow("before 1970") << qint64(-1);
        QTest::newRow("long before")
            << QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    }
    void isoUtcText() {
        QFETCH(qint64, msecs);
        QCOMPARE(::isoUtcText(msecs),
                 QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODateWithMs));
    }

    void tableAlignsColumns() {
        TextRows rows;
        rows.header = QStringList{"ID", "NAME", "USER"};
        // The line break inside a cell has to become a space, or it would split the table row in
        // two.
        rows.rows = {{"a1", "Pixel 7", ""}, {"bb22", "two\nlines", "Ann"}};
        const QStringList lines = QString::fromUtf8(toTable(rows)).split(u'\n');
        // Columns are as wide as their widest cell plus two spaces: "bb22" gives 4 + 2, so NAME
        // starts at column 6. The empty USER cell leaves no trailing spaces, and the last "" comes
        // from the final newline.
        QCOMPARE(lines, (QStringList{"ID    NAME       USER", "a1    Pixel 7",
                                     "bb22  two lines  Ann", ""}));
    }

    void displayWidth_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("width");
        QTest::newRow("ASCII") << "Pixel 7" << qsizetype(7);
        QTest::newRow("Latin accents, precomposed") << "Zoë Müller" << qsizetype(10);
        // The two combining marks add code units but no columns, so the width equals that of the
        // precomposed row above.
        QTest::newRow("combining marks")
            << QStringLiteral("Zoe\u0308 Mu\u0308ller") << qsizetype(10);
        QTest::newRow("CJK") << "山田太郎" << qsizetype(8);
        QTest::newRow("Hangul syllables") << "김민준" << qsizetype(6);
        QTest::newRow("fullwidth forms") << "ＴＣ５２" << qsizetype(8);
        // These count one column each, so being katakana alone does not make a character wide.
        QTest::newRow("halfwidth katakana") << "ｶﾀｶﾅ" << qsizetype(4);
        // The emoji is a surrogate pair. It has to count once as two columns, giving 2 + 1 + 5 =
        // 8, and not once per code unit.
        QTest::newRow("emoji beyond the BMP") << "📱 phone" << qsizetype(8);
        QTest::newRow("CJK extension B") << QStringLiteral("\U00020000x") << qsizetype(3);
        QTest::newRow("zero-width joiner and space")
            << QStringLiteral("a\u200Db\u200Bc") << qsizetype(3);
        QTest::newRow("enclosing mark") << QStringLiteral("1\u20E3") << qsizetype(1);
    }
    void displayWidth() {
        QFETCH(QString, text);
        QFETCH(qsizetype, width);
        QCOMPARE(::displayWidth(text), width);
    }

    // Columns line up on a terminal whatever the cells hold: wide characters count two columns,
    // combining marks none, and C1 controls (U+009B starts a terminal escape) are blanked like C0.
    void tableAlignsByDisplayWidth() {
        TextRows rows;
        rows.header = QStringList{"NAME", "USER", "EMAIL"};
        // USER cells include U+009B and U+0085, single characters from the C1 range, each of which
        // has to turn into one space.
        rows.rows = {{"Pixel 7", "山田太郎", "yamada@corp.example"},
                     {QStringLiteral("Zoe\u0308"), QStringLiteral("Ann\u009B2J"), "ann@x"},
                     {"ＴＣ５２", QStringLiteral("Bob\u0085Lee"), ""}};
        const QStringList lines = QString::fromUtf8(toTable(rows)).split(u'\n');
        QCOMPARE(lines, (QStringList{"NAME      USER      EMAIL",
                                     "Pixel 7   山田太郎  yamada@corp.example",
                                     QStringLiteral("Zoe\u0308       Ann 2J    ann@x"),
                                     "ＴＣ５２  Bob Lee", ""}));
        // Where each line's third column starts, in terminal columns.
        for (const QString &line : lines.mid(0, 3)) {
            // Finds the last word of the line. The fourth line is left out above because its third
            // cell is empty.
            const qsizetype at = line.indexOf(QRegularExpression(QStringLiteral("\\S+$")));
            // The widest cells of the first two columns take 8 each and are followed by two
            // spaces, so the third starts at 8 + 2 + 8 + 2 = 20. The index itself differs from
            // line to line, which is why the width is measured.
            QCOMPARE(::displayWidth(QStringView(line).left(at)), qsizetype(20));
        }
        for (const QString &line : lines)
            for (const QChar c : line)
                QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() > 0x9f),
                         qPrintable(line));
    }

    // Members in the order written (not sorted), nesting, and every string escaped so that a JSON
    // reader gets it back exactly.
    void jsonWriterKeepsOrderAndEscapes() {
        // Mixes characters that JSON must escape, namely the quote, the backslash and the controls
        // below U+0020, with others that may stand as they are, one of them outside the BMP.
        const QString awkward = QStringLiteral("q\"b\\ n\n t\t c\u0001 d\u007f é 山 📱 /");
        OrderedJsonWriter json;
        json.beginObject();
        json.key(QStringLiteral("zeta"));
        json.value(QStringLiteral("first"));
        json.key(QStringLiteral("alpha"));
        json.value(qint64(-42));
        json.key(QStringLiteral("mid"));
        json.beginArray();
        json.beginObject();
        json.key(QStringLiteral("b"));
        json.value(true);
        json.key(QStringLiteral("a"));
        json.null();
        json.endObject();
        json.value(awkward);
        // An empty optional is written as null, the same as a call to null().
        json.value(std::optional<QString>());
        json.beginArray();
        json.endArray();
        json.endArray();
        json.key(QStringLiteral("empty"));
        json.beginObject();
        json.endObject();
        json.endObject();
        const QByteArray text = json.take();

        QJsonParseError error;
        // Qt's parser serves as an independent reader, so an escaping error shows as a parse error
        // or a changed string.
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Comparing QJsonObjects ignores the order of members, so the order is checked on the text
        // further down.
        const QJsonObject expected{
            {"zeta", "first"},
            {"alpha", -42},
            {"mid", QJsonArray{QJsonObject{{"b", true}, {"a", QJsonValue::Null}}, awkward,
                               QJsonValue::Null, QJsonArray{}}},
            {"empty", QJsonObject{}}};
        QCOMPARE(doc.object(), expected);
        // Gives the first position of a quoted key. The quotes are part of the search, so "a" does
        // not match inside "alpha".
        const auto at = [&](const char *key) {
            return text.indexOf(key);
        };
        QVERIFY(at("\"zeta\"") < at("\"alpha\"") && at("\"alpha\"") < at("\"mid\"") &&
                at("\"mid\"") < at("\"empty\""));
        QVERIFY(at("\"b\"") < at("\"a\""));
        // Fixes the layout as well: four spaces of indent and one member on each line.
        QVERIFY(text.startsWith("{\n    \"zeta\": \"first\",\n"));
        QVERIFY(text.endsWith("\n}\n"));
        // take() leaves the writer empty, so a second call cannot return the same document again.
        QVERIFY(json.take().isEmpty());
    }
};

// Creates no application object, which is enough because nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestCliFormat)
#include "test_cli_format.moc"
