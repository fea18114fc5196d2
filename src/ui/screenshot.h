#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QQuickWindow;

// True while the window shows a progress indicator (a screen still loading, a busy button).
bool showsProgress(QQuickWindow *window);

// Headless look at the panel: waits until the window has been drawn and no work is in flight for
// a quiet spell (loads finished, animations over), then writes the window to a PNG and ends the
// run with 0 (or 1 when the file cannot be written or nothing settles in time).
class ScreenshotTaker : public QObject {
    Q_OBJECT
public:
    ScreenshotTaker(QQuickWindow *window, QString path, QObject *parent = nullptr);

private:
    void _poll();

    QPointer<QQuickWindow> _window;
    QString _path;
    QTimer _timer;
    int _elapsedMs = 0;
    int _quietMs = 0;
    bool _drawn = false;
};
