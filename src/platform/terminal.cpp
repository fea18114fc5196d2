/*
 * Passes the stream's file descriptor to the platform's own terminal check, which works on
 * descriptors.
 */
#include "terminal.h"

#include <QtGlobal>
#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

bool isTerminal(std::FILE *stream) {
#if defined(Q_OS_WIN)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}
