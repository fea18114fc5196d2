/*
 * Polls a window on a timer until it has been quiet long enough or the time limit is reached, then
 * saves a PNG and ends the event loop with an exit code. The window is held by a weak pointer, and
 * its loss between two polls ends the run with 1.
 */
#include "screenshot.h"

#include "activity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>

namespace {
constexpr int pollMs = 50;
constexpr int minimumMs = 900; // theme load and its 200 ms cross-fade
// At 50 ms a poll this takes 12 quiet polls in a row; a single busy one sets the count back to 0.
constexpr int quietNeededMs = 600;
constexpr int giveUpMs = 30000;
} // namespace

bool showsProgress(QQuickWindow *window) {
    QList<QQuickItem *> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        // Skipping a hidden item skips its children too, so an indicator on an invisible page does
        // not count.
        if (!item || !item->isVisible())
            continue;
        // A prefix test, because QML appends a generated suffix to the class names of its types.
        if (QLatin1String(item->metaObject()->className()).startsWith(QLatin1String("AppProgress")))
            return true;
        pending.append(item->childItems());
    }
    return false;
}

ScreenshotTaker::ScreenshotTaker(QQuickWindow *window, QString path, QObject *parent)
    : QObject(parent)
    , _window(window)
    , _path(std::move(path)) {
    // The signal can come from the render thread; queueing sets the flag on this object's thread,
    // where _poll() reads it.
    connect(
        window, &QQuickWindow::frameSwapped, this, [this] { _drawn = true; }, Qt::QueuedConnection);
    connect(&_timer, &QTimer::timeout, this, &ScreenshotTaker::_poll);
    _timer.start(pollMs);
}

void ScreenshotTaker::_poll() {
    _elapsedMs += pollMs;
    if (!_window) {
        QCoreApplication::exit(1);
        return;
    }
    _quietMs =
        Activity::pending() == 0 && _drawn && !showsProgress(_window) ? _quietMs + pollMs : 0;
    const bool settled = _elapsedMs >= minimumMs && _quietMs >= quietNeededMs;
    if (!settled && _elapsedMs < giveUpMs)
        return;
    _timer.stop();
    const QImage image = _window->grabWindow();
    QDir().mkpath(QFileInfo(_path).absolutePath());
    const bool saved = !image.isNull() && image.save(_path, "PNG");
    if (!settled)
        std::fprintf(stderr, "brevant-panel: the screen did not settle within %d s\n",
                     giveUpMs / 1000);
    if (!saved)
        std::fprintf(stderr, "brevant-panel: could not write %s\n", qPrintable(_path));
    // After a timeout the picture is still written, but the exit code is 1.
    QCoreApplication::exit(saved && settled ? 0 : 1);
}
