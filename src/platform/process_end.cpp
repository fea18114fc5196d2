#include "process_end.h"

#include <QtGlobal>
#include <cstdio>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

int endProcess(int status) {
#if defined(Q_OS_WIN)
    // Standard streams are written before the process goes: the C runtime's own flush is part of
    // the teardown skipped here.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(status));
#endif
    return status;
}
