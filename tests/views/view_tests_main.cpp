// Runner of the Qt Quick view tests (tests/views/tst_*.qml). Every test file imports the panel's
// QML module "Brevant" and finds a service registry wired as the panel wires it, with preferences
// and data kept in a temporary folder, the database open, instance credentials in an in-memory
// secure store and Central played by a local test server. Test files reach that server and the
// assignments through the singleton TestFleet (also named TestCentral) of the module
// "BrevantTest".
#include "accessible_state.h"
#include "assignment_store.h"
#include "bulk_runner.h"
#include "history_log.h"

#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "local_database.h"
#include "memory_secure_store.h"
#include "process_end.h"
#include "service_registry.h"
#include "startup.h"
#include "supervisor.h"
#include "test_central.h"
#include "update_controller.h"
#include "update_installer.h"
#include "update_service.h"
#include <QDateTime>
#include <QDir>
#include <QUrl>

#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

#include "qml_plugins.h"

// What a view test may set up and look at: Central's replies and the requests it received, and
// the assignments in the database. Test-only plumbing, so it waits for the database in place.
class TestFleet : public QObject {
    Q_OBJECT

public:
    TestFleet() = default;

    TestCentral central;

    // The reply to every later request with this method and path, after delayMs.
    Q_INVOKABLE void setReply(const QString &method, const QString &path, int status,
                              const QString &body, int delayMs = 0) {
        central.setReply(
            method.toLatin1(), path.toUtf8(),
            TestCentral::Reply{status, body.toUtf8(), "application/json", {}, delayMs});
    }
    // Requests received so far, as "METHOD path body" (body left out when empty).
    Q_INVOKABLE QStringList requests() const {
        QStringList lines;
        for (const TestCentral::Request &r : central.requests())
            lines << QString::fromUtf8(r.method + ' ' + r.path + (r.body.isEmpty() ? "" : " ") +
                                       r.body);
        return lines;
    }
    Q_INVOKABLE void assign(const QString &deviceId, const QString &userName,
                            const QString &userEmail) {
        AssignmentStore store;
        awaitTask(store.set(deviceId, userName,
                            userEmail.isEmpty() ? std::nullopt : std::optional(userEmail)));
    }
    // A row of the history, stamped now, as a window run records it.
    Q_INVOKABLE void record(const QString &deviceId, const QString &action, const QString &details,
                            const QString &outcome) {
        HistoryEntry entry;
        entry.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        entry.osUser = QStringLiteral("ann");
        entry.host = QStringLiteral("ws1");
        entry.origin = QStringLiteral("window");
        entry.deviceId = deviceId;
        entry.action = action;
        entry.details = details;
        entry.outcome = outcome;
        awaitTask(HistoryLog(HistoryOrigin::Window).write(entry));
    }
    // The text of a local file (empty when it cannot be read).
    Q_INVOKABLE QString fileText(const QString &path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // A local file's path from its URL.
    Q_INVOKABLE QString localPath(const QUrl &url) const { return url.toLocalFile(); }

    // The test Central's address ("http://127.0.0.1:PORT").
    Q_INVOKABLE QString baseUrl() const { return central.baseUrl(); }

    // What the clipboard holds as text.
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }

    // No replies, no requests, no assignments, no history, and no run over many devices (the
    // window's runner outlives every screen, so one test's run would show in the next).
    Q_INVOKABLE void reset() {
        const auto runner = ServiceRegistry::current()->get<BulkRunner>();
        runner->cancel();
        [[maybe_unused]] const bool ended =
            QTest::qWaitFor([&] { return !runner->running(); }, 10000);
        runner->dismiss();
        central.clearReplies();
        central.clearRequests();
        awaitTask(
            LocalDatabase::instance()->execute(QStringLiteral("DELETE FROM device_assignments")));
        awaitTask(LocalDatabase::instance()->execute(QStringLiteral("DELETE FROM history")));
    }
};

// Puts the self-update in a given state for the update views' tests (singleton TestUpdate).
class TestUpdate : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void setState(int phase, double progress, const QString &message) {
        ServiceRegistry::current()->get<UpdateController>()->_setState(
            UpdateController::Phase(phase), progress, message);
    }
    // Makes the panel a build that installs unsigned updates, or one that wants signatures.
    Q_INVOKABLE void setUnsigned(bool acceptUnsigned) {
        ServiceRegistry::current()->get<UpdateService>()->_setTrust(
            UpdateTrust({}, acceptUnsigned));
    }
};

// Drives the supervisor for the dashboard's tests (singleton TestSupervisor). The views' supervisor
// runs a stand-in child that is healthy as soon as it has started, never the real server.
class TestSupervisor : public QObject {
    Q_OBJECT

public:
    static std::shared_ptr<Supervisor> standIn() {
        ChildProcessSpec spec;
        spec.name = QStringLiteral("postgres");
#if defined(Q_OS_WIN)
        // No sleep program on Windows: the supervisor's own stand-in, told to listen and run.
        static QTemporaryDir folder;
        const QString control = folder.filePath(QStringLiteral("control"));
        QFile file(control);
        if (file.open(QIODevice::WriteOnly))
            file.write("listen 0\n");
        spec.executable = QStringLiteral(STAND_IN_CHILD);
        spec.arguments = {control, QStringLiteral("0")};
#else
        spec.executable = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        spec.arguments = {QStringLiteral("600")};
#endif
        spec.healthCheck = []() -> QCoro::Task<bool> {
            co_return true;
        };
        return std::make_shared<Supervisor>(spec);
    }

    // Sets the server's status ("stopped", "starting", "running", "restarting", "failed").
    Q_INVOKABLE void setStatus(const QString &status) {
        static const QStringList names{"stopped", "starting", "running", "restarting", "failed"};
        ServiceRegistry::current()->get<Supervisor>()->_setStatus(
            QStringLiteral("postgres"), ChildStatus(std::max<qsizetype>(0, names.indexOf(status))));
    }
    // Stops the stand-in child and waits until it has exited.
    Q_INVOKABLE void stop() {
        awaitTask(ServiceRegistry::current()->get<Supervisor>()->stopAll());
    }
};

// What assistive technology reads from the views, through Qt's accessibility interfaces
// (singleton TestAccessibility). Accessibility is switched on before the first view is made.
class TestAccessibility : public QObject {
    Q_OBJECT

public:
    // Every control a person can operate (button, switch, menu entry, tab, field, list row, …)
    // that is shown under `root` (a window or an item) and has no name, as "Role objectName".
    Q_INVOKABLE QStringList unnamedControls(QObject *root) const {
        QStringList found;
        walk(QAccessible::queryAccessibleInterface(root), [&found](QAccessibleInterface *iface) {
            if (isControl(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty())
                found << describe(iface);
        });
        return found;
    }
    // The controls shown under `root`, as "Role: name", in the order of the tree.
    Q_INVOKABLE QStringList controls(QObject *root) const {
        QStringList found;
        walk(QAccessible::queryAccessibleInterface(root), [&found](QAccessibleInterface *iface) {
            if (isControl(iface->role()))
                found << roleName(iface->role()) + QStringLiteral(": ") +
                             iface->text(QAccessible::Name);
        });
        return found;
    }
    // What is told about one object: { role, name, busy, focused }; empty when nothing is.
    Q_INVOKABLE QVariantMap read(QObject *object) const {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
        if (!iface)
            return {};
        return {{QStringLiteral("role"), roleName(iface->role())},
                {QStringLiteral("name"), iface->text(QAccessible::Name)},
                {QStringLiteral("busy"), bool(iface->state().busy)},
                {QStringLiteral("focused"), bool(iface->state().focused)}};
    }

private:
    static bool isControl(QAccessible::Role role) {
        switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::MenuItem:
        case QAccessible::PageTab:
        case QAccessible::EditableText:
        case QAccessible::ListItem:
        case QAccessible::ComboBox:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::Link:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
            return true;
        default:
            return false;
        }
    }
    static QString roleName(QAccessible::Role role) {
        static const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
        return QString::fromLatin1(roles.valueToKey(role));
    }
    static QString describe(QAccessibleInterface *iface) {
        return roleName(iface->role()) + QLatin1Char(' ') +
               (iface->object() ? iface->object()->objectName() : QString());
    }
    // Depth first over the interfaces that are shown; hidden ones are left out with their
    // children.
    template <typename Visit> static void walk(QAccessibleInterface *iface, const Visit &visit) {
        if (!iface || !iface->isValid() || iface->state().invisible)
            return;
        if (auto *item = qobject_cast<QQuickItem *>(iface->object()); item && !item->isVisible())
            return;
        visit(iface);
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i), visit);
    }
};

class ViewTestSetup : public QObject {
    Q_OBJECT

public:
    ViewTestSetup() {
        // Before the application exists: the preferences path is fixed on first use.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(_home.filePath(QStringLiteral("data"))));
        // The user's Documents folder (where exports start) inside the temporary home too.
        QDir(_home.path()).mkpath(QStringLiteral("config"));
        QDir(_home.path()).mkpath(QStringLiteral("Documents"));
        QFile dirs(_home.filePath(QStringLiteral("config/user-dirs.dirs")));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write("XDG_DOCUMENTS_DIR=\"" +
                       QFile::encodeName(_home.filePath(QStringLiteral("Documents"))) + "\"\n");
        dirs.close();
        QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
        QCoreApplication::setApplicationName(QStringLiteral("Brevant MDM"));
    }

public slots:
    void applicationAvailable() {
        // As when a screen reader is running: the views fill in their accessibility properties.
        QAccessible::setActive(true);
        ui::installAccessibleStates();
        _fleet = std::make_unique<TestFleet>();
        awaitTask(LocalDatabase::initialize());
        auto secrets = std::make_shared<MemorySecureStore>();
        secrets->values.insert(QString::fromLatin1(InstanceCredentials::clientIdKey),
                               QStringLiteral("view-tests"));
        secrets->values.insert(QString::fromLatin1(InstanceCredentials::clientSecretKey),
                               QStringLiteral("view-tests-secret"));
        _registry.registerInstance<SecureStore>(secrets);
        registerServices(_registry, std::make_shared<CentralClient>(_fleet->central.baseUrl()));
        // The views' self-update never starts an installer nor ends the test run.
        _registry.registerFactory<UpdateService>([](ServiceRegistry &r) {
            return std::make_shared<UpdateService>(
                r.get<CentralGateway>(),
                std::make_shared<UpdateInstaller>(
                    [](const QString &, const QStringList &) { return false; }));
        });
        _registry.registerFactory<UpdateController>([](ServiceRegistry &r) {
            auto controller = std::make_shared<UpdateController>(r.get<UpdateService>());
            controller->setProcessExit([](int) {});
            return controller;
        });
        _registry.registerFactory<Supervisor>(
            [](ServiceRegistry &) { return TestSupervisor::standIn(); });
        ServiceRegistry::setCurrent(&_registry);
    }

    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("BrevantTest", 1, 0, "TestFleet", _fleet.get());
        // The policy editor's tests script the same server under the name TestCentral.
        qmlRegisterSingletonInstance("BrevantTest", 1, 0, "TestCentral", _fleet.get());
        qmlRegisterSingletonInstance("BrevantTest", 1, 0, "TestUpdate", &_update);
        qmlRegisterSingletonInstance("BrevantTest", 1, 0, "TestSupervisor", &_supervisor);
        qmlRegisterSingletonInstance("BrevantTest", 1, 0, "TestAccessibility", &_accessibility);
    }

    void cleanupTestCase() {
        ServiceRegistry::setCurrent(nullptr);
        _registry.releaseAll();
    }

private:
    QTemporaryDir _home;
    ServiceRegistry _registry;
    std::unique_ptr<TestFleet> _fleet;
    TestUpdate _update;
    TestSupervisor _supervisor;
    TestAccessibility _accessibility;
};

// Qt's QUICK_TEST_MAIN_WITH_SETUP, ending through endProcess() (see there).
int main(int argc, char **argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    int status = 0;
    {
        ViewTestSetup setup;
        status =
            quick_test_main_with_setup(argc, argv, "brevant_views", QUICK_TEST_SOURCE_DIR, &setup);
    }
    return endProcess(status);
}

#include "view_tests_main.moc"
