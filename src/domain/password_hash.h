#pragma once

#include <QCoroTask>
#include <QString>

// Derives the stored form of an administrator password: Argon2id through libsodium's
// crypto_pwhash_str with the interactive limits and a fresh random salt, as self-describing PHC
// text ("$argon2id$v=19$m=65536,t=2,p=1$<salt>$<key>"). The work (≈ 0.2 s, 64 MiB) runs on
// Qt's global thread pool, never on the caller's thread; the UTF-8 copy of the password made
// for it is wiped afterwards. Raises IoError when the hash cannot be computed.
QCoro::Task<QString> hashPassword(QString password);
