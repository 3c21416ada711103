#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace trelva::core {

// PBKDF2-HMAC-SHA256 (OpenSSL): `length` bytes derived from password and salt. Slow on purpose
// for large iteration counts; callers on the main thread run it in the background.
// Throws std::runtime_error for iterations or length below 1, inputs over 2 GiB, or an OpenSSL
// failure.
QByteArray pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations, int length);

// Whether two byte strings are equal, in time that depends only on their lengths, never on
// where they differ: for secrets and verifiers.
bool equalBytes(QByteArrayView a, QByteArrayView b);

}  // namespace trelva::core
