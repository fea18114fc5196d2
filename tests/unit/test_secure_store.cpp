/*
 * Checks the secure store and what is said when it fails: the tool that stores the credentials,
 * the text for an unavailable store, and the same failure seen from a controller, the command line
 * and the tool. The tool is run over an in-memory store with its input in a buffer, and for hidden
 * typing with a pseudo-terminal on standard input. The tests of an unreachable store set a D-Bus
 * address that leads nowhere and are skipped where a real store is expected; the round trip runs
 * only there. The runTool helpers turn the tool's coroutine into a plain call.
 */
#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "command_line.h"
#include "device_service.h"
#include "failure.h"
#include "memory_secure_store.h"
#include "reports_controller.h"
#include "secure_store.h"
#include "service_registry.h"
#include "set_credentials.h"
#include "test_central.h"
#include "test_main.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QQueue>
#include <QTest>
#include <QTextStream>
#include <QUuid>
#include <qt6keychain/keychain.h>
#if !defined(Q_OS_WIN)
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Taken from InstanceCredentials, so the tests look under the names that class defines.
const QString idKey = QString::fromLatin1(InstanceCredentials::clientIdKey);
const QString secretKey = QString::fromLatin1(InstanceCredentials::clientSecretKey);

#if !defined(Q_OS_WIN)
// Standard input as a terminal delivers it: one line per read. Records, for every read, whether
// the terminal on file descriptor 0 echoed input at that moment.
class TerminalLines : public QIODevice {
public:
    explicit TerminalLines(QList<QByteArray> lines)
        : _lines(lines) {
        // Unbuffered, because a buffered device may read ahead. A readData call would then no
        // longer mark the moment at which the tool asks for a line, and the recorded echo state
        // would be worthless.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // One entry per readData call, calls after the last line included. Index 0 belongs to the
    // client ID and index 1 to the secret.
    QList<bool> echoAtRead;

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        // Zeroed first, so a failing tcgetattr is recorded as echo off.
        termios mode{};
        tcgetattr(STDIN_FILENO, &mode);
        echoAtRead << ((mode.c_lflag & ECHO) != 0);
        // On a sequential device -1 means the end of the input; 0 would only mean that nothing is
        // available yet.
        if (_lines.isEmpty())
            return -1;
        const QByteArray line = _lines.dequeue();
        // A line has left the queue by now, so it has to fit into maxSize to arrive whole. The
        // test's lines are 9 and 13 bytes long.
        const qint64 size = qMin<qint64>(maxSize, line.size());
        memcpy(data, line.constData(), size_t(size));
        return size;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QQueue<QByteArray> _lines;
};

// Puts a pseudo-terminal on standard input for the lifetime of the object.
class PseudoTerminalInput {
public:
    // openpty yields a connected pair of descriptors. The slave end acts as the terminal and takes
    // the place of descriptor 0, after a duplicate of the old standard input has been put aside.
    // If openpty fails, ok() stays false and standard input is left alone.
    PseudoTerminalInput() {
        if (openpty(&_master, &_slave, nullptr, nullptr, nullptr) != 0)
            return;
        _savedStdin = dup(STDIN_FILENO);
        _ok = dup2(_slave, STDIN_FILENO) == STDIN_FILENO;
    }
    // Standard input is restored first, which also closes the terminal's copy on descriptor 0, and
    // the pair is closed afterwards. The -1 defaults mark what was never opened, so only steps
    // that took place are undone.
    ~PseudoTerminalInput() {
        if (_savedStdin >= 0) {
            dup2(_savedStdin, STDIN_FILENO);
            close(_savedStdin);
        }
        if (_slave >= 0)
            close(_slave);
        if (_master >= 0)
            close(_master);
    }
    // A constructor cannot return a failure, so a test has to ask here before it relies on the
    // terminal.
    bool ok() const { return _ok; }
    // Asks about whatever is on descriptor 0 at the moment, and is false as well when that is no
    // terminal.
    static bool echoes() {
        termios mode{};
        return tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    }

private:
    int _master = -1;
    int _slave = -1;
    int _savedStdin = -1;
    bool _ok = false;
};
#endif

// The two outputs are kept apart so that a test can demand that one of them stays empty.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run runTool(SecureStore &store, QIODevice *input, bool interactive) {
    Run run;
    // The output streams write into the strings of run. With interactive set, the prompts go to
    // err and the secret is read with echo off; without it, err holds nothing but complaints.
    QTextStream in(input);
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.exitCode = awaitTask(runSetCredentials(store, in, out, err, interactive));
    return run;
}

Run runTool(SecureStore &store, QString input) {
    QByteArray bytes = input.toUtf8();
    // QBuffer works on the byte array it is given and makes no copy, so bytes has to outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return runTool(store, &buffer, false);
}

// A real secure store to test against: on Windows always (Credential Manager is part of it),
// elsewhere when tests/integration runs this inside an unlocked keyring.
bool keychainTests() {
#if defined(Q_OS_WIN)
    return true;
#else
    // Only the presence of the variable counts, so even a value of 0 switches these tests on.
    return qEnvironmentVariableIsSet("BREVANT_KEYCHAIN_TESTS");
#endif
}

// Goes to the keychain library directly, under the store's service name. The key is passed by
// value because a coroutine's reference parameter could dangle once it is suspended.
QCoro::Task<void> deleteEntry(QString key) {
    // Not auto-deleted: a job deleted right after it finishes would drop the queued resumption.
    std::unique_ptr<QKeychain::DeletePasswordJob> job(
        new QKeychain::DeletePasswordJob(QString::fromLatin1(SecureStore::serviceName)));
    // The unique_ptr owns the job; with auto-deletion left on it would be deleted twice.
    job->setAutoDelete(false);
    job->setKey(key);
    job->start();
    // The job's error is not examined; the caller reads the key again to see that it is gone.
    co_await qCoro(job.get(), &QKeychain::Job::finished);
}

} // namespace

class TestSecureStore : public QObject {
    Q_OBJECT
private slots:
    void setCredentials_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("storedId");     // empty: nothing stored
        QTest::addColumn<QString>("storedSecret"); // empty: nothing stored
        QTest::addColumn<QString>("complaint");

        QTest::newRow("two lines") << "client-7\nS3cr3t!value\n"
                                   << 0 << "client-7"
                                   << "S3cr3t!value"
                                   << "";
        // Both values are stored without the blanks, the tab and the carriage returns around them.
        QTest::newRow("spaces and CRLF around") << "  client-7 \r\n\tS3cr3t!value  \r\n"
                                                << 0 << "client-7"
                                                << "S3cr3t!value"
                                                << "";
        QTest::newRow("no final newline") << "client-7\nS3cr3t!value" << 0 << "client-7"
                                          << "S3cr3t!value"
                                          << "";
        // The lines have fixed meanings: the value on the second line does not move up to become
        // the client ID.
        QTest::newRow("empty client ID") << "\nS3cr3t!value\n"
                                         << 1 << ""
                                         << ""
                                         << "The client ID is empty; nothing was stored.\n";
        QTest::newRow("no input at all") << "" << 1 << ""
                                         << ""
                                         << "The client ID is empty; nothing was stored.\n";
        // A valid ID alone is not stored. Both values have to pass before the first write, so a
        // half-filled pair cannot come about.
        QTest::newRow("secret missing") << "client-7\n"
                                        << 1 << ""
                                        << ""
                                        << "The client secret is empty; nothing was stored.\n";
        // Three spaces are trimmed to nothing and count as missing.
        QTest::newRow("blank secret") << "client-7\n   \n"
                                      << 1 << ""
                                      << ""
                                      << "The client secret is empty; nothing was stored.\n";
    }
    void setCredentials() {
        QFETCH(QString, input);
        QFETCH(int, exitCode);
        QFETCH(QString, storedId);
        QFETCH(QString, storedSecret);
        QFETCH(QString, complaint);

        MemorySecureStore store;
        const Run run = runTool(store, input);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err, complaint);
        // An empty expected ID marks a refused input: the store and the normal output must both
        // stay untouched, with the complaint on err alone.
        if (storedId.isEmpty()) {
            QVERIFY(store.values.isEmpty());
            QVERIFY(run.out.isEmpty());
        } else {
            QCOMPARE(store.values.value(idKey), storedId);
            QCOMPARE(store.values.value(secretKey), storedSecret);
            // Exactly the two entries, so nothing else was written on the way.
            QCOMPARE(store.values.size(), 2);
            QVERIFY(run.out.contains(idKey));
            QVERIFY(run.out.contains(secretKey));
            // The output names the entries that were written but must not repeat the secret.
            QVERIFY(!run.out.contains(storedSecret));
        }
    }

    void setCredentialsReportsAFailingStore() {
        MemorySecureStore store;
        store.failure = QStringLiteral(
            "The name org.freedesktop.secrets was not provided by any .service files.");
        const Run run = runTool(store, QStringLiteral("client-7\nS3cr3t!value\n"));
        QCOMPARE(run.exitCode, 1);
        // The hint names the Secret Service where there is one (Linux).
        QString hint;
#if defined(Q_OS_LINUX)
        hint = QStringLiteral(" Is a Secret Service (gnome-keyring) running and unlocked?");
#endif
        // The store's sentence is passed on whole, its full stop included, between the tool's lead
        // and the hint.
        QCOMPARE(run.err, QStringLiteral("Could not store the credentials in the secure store: The "
                                         "name org.freedesktop.secrets was not provided by any "
                                         ".service files.") +
                              hint + u'\n');
        QVERIFY(run.out.isEmpty());
    }

    // Both outcomes are tried because echo has to come back after a failed write too.
    void setCredentialsHidesTheSecretAsItIsTyped_data() {
        QTest::addColumn<bool>("storeFails");
        QTest::newRow("stored") << false;
        QTest::newRow("store fails") << true;
    }
    void setCredentialsHidesTheSecretAsItIsTyped() {
#if defined(Q_OS_WIN)
        QSKIP("no pseudo-terminal on Windows: tests/windows/test_console_secret.sh types into a "
              "real console");
#else
        QFETCH(bool, storeFails);
        // Its destructor gives standard input back even when a failing check leaves the test
        // early.
        PseudoTerminalInput terminal;
        QVERIFY(terminal.ok());
        // Echo has to be on at the start, or finding it on after the run would prove nothing.
        QVERIFY(PseudoTerminalInput::echoes());

        MemorySecureStore store;
        if (storeFails)
            store.failure = QStringLiteral("locked");
        // The text comes from this device and not from the pseudo-terminal. The tool switches echo
        // on descriptor 0, and the device samples that state at each read.
        TerminalLines input({"client-7\n", "S3cr3t!value\n"});
        const Run run = runTool(store, &input, true);

        QCOMPARE(run.exitCode, storeFails ? 1 : 0);
        // The ID is read with echo on, the secret with echo off; echo is back afterwards.
        QCOMPARE(input.echoAtRead.value(0), true);
        QCOMPARE(input.echoAtRead.value(1), false);
        QVERIFY(PseudoTerminalInput::echoes());
        // The tool writes nothing of what was entered to err, so the second prompt follows the
        // first directly.
        QVERIFY(run.err.startsWith(QStringLiteral("Central client ID: Central client secret")));
        QVERIFY(!run.err.contains(QStringLiteral("S3cr3t")));
#endif
    }

    // Without a Secret Service the store fails with IoError (and does not hang).
    void unreachableStoreIsAnIoError() {
        if (keychainTests())
            QSKIP("a secure store is running");
        // Set for the whole process and not restored. The round trip, which needs a real store, is
        // skipped in such a run.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brevant-test-bus");
        SecureStore store;
        QVERIFY_THROWS_EXCEPTION(IoError, awaitTask(store.read(idKey)));
        // Caught by hand because the text matters: it has to say something and must not contain
        // the value that was being written.
        try {
            awaitTask(store.write(secretKey, QStringLiteral("S3cr3t!value")));
            QFAIL("expected an IoError");
        } catch (const IoError &e) {
            QVERIFY(!e.description().isEmpty());
            QVERIFY(!e.description().contains(QStringLiteral("S3cr3t")));
        }
    }

    // What failed and what to do, with the store's own detail (its closing full stop dropped).
    void unavailableStoreText() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
        const QString advice = QStringLiteral("Run the panel in a desktop session.");
#else
        const QString advice = QStringLiteral(
            "Run the panel in a desktop session, or start a Secret Service (gnome-keyring) first.");
#endif
        // A detail without a closing full stop gets one before the advice, so one with a full stop
        // has to lose its own first, as the second comparison checks.
        QCOMPARE(secureStoreUnavailableText(
                     QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY")),
                 QStringLiteral("The secure store is not available: Cannot autolaunch D-Bus "
                                "without X11 $DISPLAY. ") +
                     advice);
        QCOMPARE(secureStoreUnavailableText(QStringLiteral("No bus. ")),
                 secureStoreUnavailableText(QStringLiteral("No bus")));
    }

    // Without a session bus the window (a screen's controller over the gateway), the command
    // line and --set-credentials all say so in the same words, never the bus's bare text.
    void unreachableStoreIsExplainedAlikeEverywhere() {
        if (keychainTests())
            QSKIP("a secure store is running");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brevant-test-bus");
        auto store = std::make_shared<SecureStore>();
        QString text;
        try {
            // The text comes from the store itself; the controller, the command line and the tool
            // are then measured against it.
            awaitTask(store->read(idKey));
            QFAIL("expected SecureStoreUnavailable");
        } catch (const SecureStoreUnavailable &e) {
            text = e.description();
        }
        const QString lead = QStringLiteral("The secure store is not available: ");
        const QString advice = QStringLiteral(". Run the panel in a desktop session, or start a "
                                              "Secret Service (gnome-keyring) first.");
        QVERIFY2(text.startsWith(lead) && text.endsWith(advice), qPrintable(text));
        QVERIFY(text.size() > lead.size() + advice.size()); // the store's own detail

        // Nothing listens on this port. If the store's failure were passed over, the request would
        // fail with a different text and the comparison would show it.
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());
        ReportsController screen(std::make_shared<DeviceService>(
            std::make_shared<CentralGateway>(std::make_shared<CentralClient>(nowhere), store)));
        awaitTask(screen.load());
        QCOMPARE(screen.error(), text);

        ServiceRegistry registry;
        QBuffer out;
        QBuffer err;
        QBuffer in;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        in.open(QIODevice::ReadOnly);
        // The empty environment keeps settings of the machine that runs the test out of the
        // result.
        const int code = awaitTask(CommandLine::run(
            {"brevant-panel", "devices", "command", "x", "LOCK", "--central-url", nowhere},
            QProcessEnvironment(), &registry, CommandLineIo{&out, &err, &in, false}));
        registry.releaseAll();
        QCOMPARE(code, 1);
        QCOMPARE(QString::fromUtf8(err.data()), text + u'\n');
        QVERIFY(out.data().isEmpty());

        // The tool's usual lead, "Could not store the credentials", is absent here: this text
        // already explains the failure in full.
        const Run run = runTool(*store, QStringLiteral("client-7\nS3cr3t!value\n"));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, text + u'\n');
        QVERIFY(run.out.isEmpty());
    }

    // Against a real Secret Service (tests/integration runs this with an unlocked keyring).
    void roundTripThroughTheKeychain() {
        if (!keychainTests())
            QSKIP("needs a running, unlocked Secret Service (BREVANT_KEYCHAIN_TESTS=1)");
        // The test works in a real keyring, so a fresh random key keeps it away from existing
        // entries and from leftovers of an interrupted run.
        const QString key =
            QStringLiteral("brevant_test_") + QUuid::createUuid().toString(QUuid::Id128);
        SecureStore store;
        // A missing entry is an empty optional and not an error.
        QCOMPARE(awaitTask(store.read(key)), std::nullopt);
        awaitTask(store.write(key, QStringLiteral("first — value")));
        // Writing an existing key replaces its value. The dash lies outside ASCII, so the encoding
        // has to survive the trip as well.
        awaitTask(store.write(key, QStringLiteral("second — value")));
        QCOMPARE(awaitTask(store.read(key)), std::optional(QStringLiteral("second — value")));
        awaitTask(deleteEntry(key));
        QCOMPARE(awaitTask(store.read(key)), std::nullopt);
    }
};

BREVANT_TEST_MAIN(TestSecureStore)
#include "test_secure_store.moc"
