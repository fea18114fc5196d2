#pragma once

// Ends the process with `status` once the program has closed everything it owns (its windows,
// databases, files and child processes): the last step of a main() that has torn down in order.
//
// On Windows the process ends at once, without the libraries' own teardown. MinGW's threads
// library can lose track of a reader of its thread-key lock when several threads end at the same
// moment (the thread pool and Qt's file dialog threads do, when the application object goes);
// the C++ runtime's teardown then waits for that lock forever and the process never exits. Seen
// under Wine after Qt's file dialog: the output complete, the process still there minutes later.
// Elsewhere `status` is returned for main() to return.
int endProcess(int status);
