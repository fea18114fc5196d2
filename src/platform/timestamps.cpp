#include "timestamps.h"

#include <QDateTime>

QString localIsoTimestamp() {
    return localIsoTimestamp(std::chrono::system_clock::now());
}

QString localIsoTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Floor, not truncation, so that times before 1970 still split into a millisecond and a
    // non-negative microsecond part.
    const auto micros = floor<microseconds>(time.time_since_epoch());
    const auto millis = floor<milliseconds>(micros);
    const qint64 extraMicros = (micros - millis).count();
    QString text = QDateTime::fromMSecsSinceEpoch(millis.count(), Qt::LocalTime)
                       .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (extraMicros != 0)
        text += QStringLiteral("%1").arg(extraMicros, 3, 10, QLatin1Char('0'));
    return text;
}
