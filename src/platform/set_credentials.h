#pragma once

#include <QCoroTask>

class QTextStream;
class SecureStore;

// `brevant-panel --set-credentials`: reads the instance client ID, then the client secret, one
// line each from `in`, and stores them in the secure store under "brevant_instance_client_id"
// and "brevant_instance_client_secret". When `interactive` (standard input is a terminal) it
// prompts on `err` and turns the terminal's echo off while the secret is typed, restoring it
// whatever happens. Confirms on `out` without showing the secret. Yields the exit code: 0 when
// both are stored, 1 for an empty or missing value or a failing store (explained on `err`).
QCoro::Task<int> runSetCredentials(SecureStore &store, QTextStream &in, QTextStream &out,
                                   QTextStream &err, bool interactive);
