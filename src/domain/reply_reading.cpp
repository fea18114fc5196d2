/*
 * Supplies the single-threaded pool, the body padding and the memory release that reading a large
 * reply relies on.
 */
#include "reply_reading.h"

#include <simdjson.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

QThreadPool &replyReadingPool() {
    static QThreadPool pool;
    // A static initialiser, so the limit is set once, before the first caller gets the pool.
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

void padForReading(QByteArray &body) {
    const qsizetype padded = body.size() + qsizetype(simdjson::SIMDJSON_PADDING);
    if (body.capacity() < padded)
        body.reserve(padded);
}

void releaseReadingMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
