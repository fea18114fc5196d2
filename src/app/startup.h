#pragma once

#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include <QCoroTask>

#include "child_process_specs.h"
#include "history_log.h"

class CentralClient;
class QQmlApplicationEngine;
class QQuickWindow;
class ServiceRegistry;

// What the command line and the environment ask of this run.
struct PanelOptions {
    QString centralUrl;     // --central-url, else BREVANT_CENTRAL_URL, else the default
    QString screenshotPath; // --screenshot FILE.png: write the settled first screen and exit
    QSize windowSize{1280, 800};
    bool setCredentials = false; // --set-credentials: store Central credentials read from stdin
    bool help = false;
    QString error; // non-empty when the command line could not be understood
    // Which lock this window holds, and so what its server supervisor may do to a server it did
    // not start (decided by the one-window lock, not by the command line).
    ServerGuard serverGuard = ServerGuard::installationLock;
};

PanelOptions parsePanelOptions(const QStringList &arguments,
                               const QProcessEnvironment &environment);
QString panelUsage();

// Fills the registry with the shared services and observable controllers of a run, in start-up
// order. Each entry is made the first time something asks for it. `origin` is what the history
// records as the run's origin: the window, or the command line.
void registerServices(ServiceRegistry &registry, std::shared_ptr<CentralClient> client,
                      HistoryOrigin origin = HistoryOrigin::Window,
                      ServerGuard serverGuard = ServerGuard::installationLock);

// The start of a run: opens the database (a failure is dropped here: the setup wizard offers a
// retry and every later use reports the database as not open), builds the one Central client,
// fills the registry and loads the root view. Yields the main window, or null when it could not
// be created.
QCoro::Task<QQuickWindow *> startPanel(ServiceRegistry *registry, QQmlApplicationEngine *engine,
                                       PanelOptions options);

// The window side of a run, shared by the panel and its screenshot tool: the English (United
// States) locale, the Basic controls style, the registry of the run and the QML engine. `begin`
// is started before the event loop and kept until it ends. Yields the exit status.
int runGuiApplication(
    int &argc, char **argv,
    const std::function<QCoro::Task<void>(ServiceRegistry *, QQmlApplicationEngine *)> &begin);
