#pragma once

#include "process_end.h"
#include <QCoreApplication>
#include <QTest>

// Qt's QTEST_GUILESS_MAIN, ending the process through endProcess() once the test object and the
// application object are gone (on Windows the C++ runtime's own teardown can wait forever).
#define BREVANT_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char *argv[]) {                                                             \
        int status = 0;                                                                            \
        {                                                                                          \
            QCoreApplication app(argc, argv);                                                      \
            app.setAttribute(Qt::AA_Use96Dpi, true);                                               \
            TestObject tc;                                                                         \
            QTEST_SET_MAIN_SOURCE_PATH                                                             \
            status = QTest::qExec(&tc, argc, argv);                                                \
        }                                                                                          \
        return endProcess(status);                                                                 \
    }
