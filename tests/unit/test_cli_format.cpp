// The command line's document writers: CSV fields, the UTC time text and the terminal table.

#include "cli_format.h"

#include <QDateTime>
#include <QTest>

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
        QTest::newRow("formula") << "=1+1"
                                 << "'=1+1";
        QTest::newRow("plus") << "+44 20"
                              << "'+44 20";
        QTest::newRow("minus") << "-2"
                               << "'-2";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("formula inside") << "a=b"
                                        << "a=b";
        QTest::newRow("comma") << "Lee, Ann"
                               << "\"Lee, Ann\"";
        QTest::newRow("quotes") << "the \"lab\""
                                << "\"the \"\"lab\"\"\"";
        QTest::newRow("line break") << "a\r\nb"
                                    << "\"a\r\nb\"";
        QTest::newRow("formula and comma") << "=HYPERLINK(\"x\",\"y\")"
                                           << "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"";
    }
    void csvField() {
        QFETCH(QString, value);
        QFETCH(QString, field);
        QCOMPARE(::csvField(value), field);
    }

    void isoUtcText_data() {
        QTest::addColumn<qint64>("msecs");
        QTest::newRow("epoch") << qint64(0);
        QTest::newRow("recent") << qint64(1765790454123);
        QTest::newRow("last ms of a day") << qint64(1765843199999);
        QTest::newRow("leap day")
            << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 7), Qt::UTC).toMSecsSinceEpoch();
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
        rows.rows = {{"a1", "Pixel 7", ""}, {"bb22", "two\nlines", "Ann"}};
        const QStringList lines = QString::fromUtf8(toTable(rows)).split(u'\n');
        QCOMPARE(lines, (QStringList{"ID    NAME       USER", "a1    Pixel 7",
                                     "bb22  two lines  Ann", ""}));
    }
};

QTEST_APPLESS_MAIN(TestCliFormat)
#include "test_cli_format.moc"
