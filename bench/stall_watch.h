/*
 * Blocked event-loop work shows as a late tick: start() resets the figures, the loop must then
 * run, and stop() settles them for reading.
 */
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The longest gap between two ticks of a 1 ms timer on this thread, and when it began.
class StallWatch {
public:
    StallWatch() {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] { _tick(); });
    }
    void start() {
        _longestMs = 0;
        _longestAtMs = 0;
        _clock.start();
        _last = 0;
        _timer.start();
    }
    void stop() {
        // Closes the gap still open, so a stall lasting right up to the stop counts.
        _tick();
        _timer.stop();
    }
    double longestMs() const { return _longestMs; }
    double longestAtMs() const { return _longestAtMs; }

private:
    void _tick() {
        const qint64 now = _clock.nsecsElapsed();
        const double gap = double(now - _last) / 1e6;
        if (gap > _longestMs) {
            _longestMs = gap;
            // Ticks at 5 and 45 ms give a 40 ms gap that began at 5.
            _longestAtMs = double(_last) / 1e6;
        }
        _last = now;
    }

    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    double _longestMs = 0;
    double _longestAtMs = 0;
};
