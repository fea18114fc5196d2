// The built `brevant-panel` used from a shell: real processes, the real secure store (run inside
// scripts/with-keyring) and the development Central as a process of its own. No display is
// offered: the commands must not make a window (an unknown platform plugin would abort a
// window-making run).

#include "csv_reader.h"
#include "isolated_profile.h"
#include "test_main.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

namespace {

// What one run of the panel left behind. The streams stay apart because the tests check that
// messages and data do not mix; a crash gives code -1, which no test expects.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// With BREVANT_BIN_DIR unset the path starts at the root, as in "/brevant-panel"; initTestCase()
// checks for the panel before anything is started.
QString binary(const QString &name) {
#if defined(Q_OS_WIN)
    return qEnvironmentVariable("BREVANT_BIN_DIR") + u'/' + name + QStringLiteral(".exe");
#else
    return qEnvironmentVariable("BREVANT_BIN_DIR") + u'/' + name;
#endif
}

} // namespace

class TestCommandLineBinary : public QObject {
    Q_OBJECT

    IsolatedProfile _profile;
    QProcess _central;
    // Empty until initTestCase() has read it from Central's output; panel() and centralLog()
    // depend on it.
    QString _url;
    const QString _clientId = QStringLiteral("cli-integration");
    // Shared by Central, the secure store and centralLog(). It must be set before the first call
    // of panel(), which searches the output for it.
    QString _secret;

    // `brevant-panel ARGS…` without a display, standard input from `input` (never a terminal),
    // standard output into `outputFile` when one is named.
    Run panel(const QStringList &args, const QByteArray &input = {},
              const QString &outputFile = {}) {
        QProcess p;
        if (!outputFile.isEmpty())
            p.setStandardOutputFile(outputFile);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        env.insert(QStringLiteral("BREVANT_CENTRAL_URL"), _url);
        p.setProcessEnvironment(env);
        p.start(binary(QStringLiteral("brevant-panel")), args);
        p.write(input);
        // Marks the end of input; without it a command that reads to the end would wait until the
        // time limit.
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            p.kill();
        Run run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
        // The secret is never shown, whatever happens.
        if (run.out.contains(_secret.toUtf8()) || run.err.contains(_secret.toUtf8()))
            qFatal("the client secret appeared in the output of %s", qPrintable(args.join(u' ')));
        return run;
    }

    // The development Central's record of commands, wipes and tokens ("kind" of each entry).
    QStringList centralLog() {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(_url + QStringLiteral("/dev/log")));
        request.setRawHeader("X-Instance-Client-Id", _clientId.toUtf8());
        request.setRawHeader("X-Instance-Client-Secret", _secret.toUtf8());
        // Declared after `network` and so destroyed before it: the manager is the reply's parent
        // and would otherwise delete it a first time.
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        // QVERIFY leaves with a plain return, which a function returning a value cannot use, so
        // qFatal ends the program instead. The wait runs the event loop that the reply needs.
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            qFatal("the development Central did not answer /dev/log");
        QStringList kinds;
        const QJsonArray entries =
            QJsonDocument::fromJson(reply->readAll()).object().value("entries").toArray();
        // Kind and device ID are joined by a space, as in "wipe 7" for device 7. An entry without
        // a device keeps the space ("enrollment "), and comparisons must include it.
        for (const QJsonValue &entry : entries)
            kinds << entry.toObject().value("kind").toString() + u' ' +
                         entry.toObject().value("device_id").toString();
        return kinds;
    }

    // For commands that must succeed. Output that is not a JSON object gives an empty one, which
    // callers notice by its missing values.
    QJsonObject json(const QStringList &args) {
        const Run r = panel(args);
        if (r.code != 0)
            qFatal("%s: exit %d, %s", qPrintable(args.join(u' ')), r.code, r.err.constData());
        return QJsonDocument::fromJson(r.out).object();
    }

private slots:
    // The order matters: Central must run before its address is known, and panel() needs the
    // address and the secret before it can store the credentials. Qt Test runs none of the tests
    // if this fails.
    void initTestCase() {
        QVERIFY2(QFile::exists(binary(QStringLiteral("brevant-panel"))),
                 "BREVANT_BIN_DIR must name the folder of the built binaries");
        _secret = QString::number(QRandomGenerator::global()->generate64(), 36) + "-s3cr3t";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BREVANT_DEV_CLIENT_ID"), _clientId);
        env.insert(QStringLiteral("BREVANT_DEV_CLIENT_SECRET"), _secret);
        _central.setProcessEnvironment(env);
        // Port 0 lets the system pick a free port, so the address has to be read back below.
        // listParsesBackAsJsonAndCsv() counts on the 40 devices.
        _central.start(binary(QStringLiteral("brevant-central-dev")),
                       {"--port", "0", "--devices", "40", "--quiet"});
        QVERIFY(QTest::qWaitFor(
            [&] {
                // peek() leaves the line in the buffer for readLine() below. Waiting for the line
                // break keeps a half-arrived address from being used.
                const QByteArray line = _central.peek(200);
                return line.startsWith("listening on ") && line.contains('\n');
            },
            10000));
        // The prefix "listening on " is 13 characters long; trimmed() removes the line break after
        // the address.
        _url = QString::fromUtf8(_central.readLine()).mid(13).trimmed();

        // The credentials go into the secure store the way an administrator puts them there.
        const Run stored =
            panel({"--set-credentials"}, (_clientId + u'\n' + _secret + u'\n').toUtf8());
        QVERIFY2(stored.code == 0, stored.err.constData());
    }

    void cleanupTestCase() {
        // Waiting for the end keeps the QProcess from being destroyed while its process still
        // runs.
        _central.kill();
        _central.waitForFinished(5000);
    }

    void listParsesBackAsJsonAndCsv() {
        const QJsonArray devices =
            json({"devices", "list", "--format", "json"}).value("devices").toArray();
        QCOMPARE(devices.size(), 40);
        const Run csv = panel({"devices", "list", "--format", "csv"});
        QCOMPARE(csv.code, 0);
        const QList<QStringList> records = readCsv(csv.out);
        // A header and 40 devices, hence record i + 1 for device i. The two formats come from
        // separate runs and must list the devices in the same order.
        QCOMPARE(records.size(), 41);
        QCOMPARE(records.at(0).at(0), QStringLiteral("id"));
        for (int i = 0; i < 40; ++i)
            QCOMPARE(records.at(i + 1).at(0), devices.at(i).toObject()["id"].toString());
    }

    // The rows cover code 0 for success, 2 for wrong usage and 1 for a failure while running.
    void helpAndExitCodes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("expected"); // on stdout for 0, on stderr otherwise
        QTest::newRow("panel help") << QStringList{"--help"} << 0 << QByteArray("devices list");
        QTest::newRow("command help")
            << QStringList{"devices", "wipe", "--help"} << 0 << QByteArray("--yes");
        QTest::newRow("usage error")
            << QStringList{"devices", "list", "--format", "xml"} << 2 << QByteArray("Usage:");
        // panel() also puts the working address into the environment, so this row gets its error
        // only if the option outranks the variable.
        QTest::newRow("Central not reachable")
            << QStringList{"--central-url", "http://127.0.0.1:9", "devices", "list"} << 1
            << QByteArray("ApiException(-1): ");
    }
    void helpAndExitCodes() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QByteArray, expected);
        const Run r = panel(args);
        QCOMPARE(r.code, code);
        if (code == 0) {
            QVERIFY2(r.out.contains(expected), r.out.constData());
        } else {
            // A failed command leaves standard output empty, so a script reading it cannot take a
            // message for data.
            QVERIFY2(r.out.isEmpty(), r.out.constData());
            QVERIFY2(r.err.contains(expected), r.err.constData());
        }
    }

    // A nightly export onto a full disk fails, however small the export (it waits in the
    // output's buffer until the end).
    void fullDiskFailsTheExport_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list csv") << QStringList{"devices", "list", "--format", "csv"};
        QTest::newRow("help") << QStringList{"devices", "list", "--help"};
    }
    void fullDiskFailsTheExport() {
        QFETCH(QStringList, args);
        // Linux answers each write to this device with "No space left on device"; systems without
        // it skip the test.
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        const Run r = panel(args, {}, QStringLiteral("/dev/full"));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QByteArray("Could not write the output: No space left on device\n"));
    }

    // Painting the QR code needs no display either; zbarimg reads it back.
    void enrollPngIsDecodable() {
        const QString path = _profile.root() + QStringLiteral("/enroll.png");
        const Run r = panel({"enroll", "--png", path, "--size", "480"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.isEmpty());
        QVERIFY(centralLog().contains(QStringLiteral("enrollment ")));
#if defined(Q_OS_WIN)
        // Where the decoder is missing the size is still checked, before QSKIP ends the test.
        const QImage picture(path);
        QCOMPARE(picture.size(), QSize(480, 480));
        QSKIP("zbarimg, the QR reader, is a Linux program; the Linux build decodes the same PNG");
#endif
        QProcess zbar;
        // --raw leaves out the symbol type in front of the text, so the output parses directly as
        // JSON.
        zbar.start(QStringLiteral("zbarimg"),
                   {QStringLiteral("--raw"), QStringLiteral("-q"), path});
        QVERIFY(zbar.waitForFinished(30000));
        QCOMPARE(zbar.exitCode(), 0);
        const QJsonObject payload = QJsonDocument::fromJson(zbar.readAllStandardOutput()).object();
        // A missing key at either level yields an empty string, so its size of 0 fails the
        // comparison too.
        QCOMPARE(payload.value("android.app.extra.PROVISIONING_ADMIN_EXTRAS_BUNDLE")
                     .toObject()
                     .value("com.google.android.apps.work.clouddpc.EXTRA_ENROLLMENT_TOKEN")
                     .toString()
                     .size(),
                 20);
    }

    void reportAsJson() {
        const QJsonObject report = json({"report", "--format", "json"});
        QCOMPARE(report.value("total").toInt(),
                 json({"devices", "list", "--format", "json"}).value("devices").toArray().size());
        // Online and stale share the devices between them: of 40 in total, 31 online leave 9
        // stale.
        QCOMPARE(report.value("online").toInt() + report.value("stale").toInt(),
                 report.value("total").toInt());
    }

    // Standard input is not a terminal here: without --yes nothing is sent.
    void wipeWithoutTerminalSendsNothing() {
        // Declared last, and Qt Test runs slots in order of declaration, so the other tests see a
        // Central without a wipe.
        const QString id = json({"devices", "list", "--format", "json"})
                               .value("devices")
                               .toArray()
                               .at(0)
                               .toObject()
                               .value("id")
                               .toString();
        // The "y" comes through a pipe: even a ready answer must not count as confirmation.
        const Run refused = panel({"devices", "wipe", id}, "y\n");
        QCOMPARE(refused.code, 2);
        QVERIFY(refused.out.isEmpty());
        QVERIFY(!centralLog().contains("wipe " + id));

        const Run wiped = panel({"devices", "wipe", id, "--yes"});
        QCOMPARE(wiped.code, 0);
        QCOMPARE(wiped.out, QByteArray("WIPE sent to device.\n"));
        // Exactly one wipe in the whole log: the refused run added none, and the confirmed one was
        // sent once.
        QCOMPARE(centralLog().filter(QStringLiteral("wipe ")), QStringList{"wipe " + id});
    }
};

BREVANT_TEST_MAIN(TestCommandLineBinary)
#include "test_command_line.moc"
