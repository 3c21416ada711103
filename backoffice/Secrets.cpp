/*
 * Makes and digests random secrets, and hashes PINs with a salt and an iteration count that travel
 * with the hash.
 */
#include "Secrets.h"

#include <QCryptographicHash>

#include "core/Crypto.h"
#include "core/Random.h"

namespace trelva::backoffice {

namespace {

// The length is not stored in PinHash, so changing it affects the comparison with hashes already
// kept.
constexpr int kPinHashBytes = 32;

QByteArray pbkdf2(QStringView pin, const QByteArray& salt, int iterations) {
    return core::pbkdf2Sha256(pin.toUtf8(), salt, iterations, kPinHashBytes);
}

}  // namespace

QString randomSecret(core::Random& random, int bytes) {
    return QString::fromLatin1(random.bytes(bytes).toBase64(QByteArray::Base64UrlEncoding |
                                                            QByteArray::OmitTrailingEquals));
}

QByteArray secretDigest(QStringView secret) {
    return QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex();
}

PinHash hashPin(QStringView pin, core::Random& random, int iterations) {
    PinHash result{random.bytes(16), {}, iterations};
    result.hash = pbkdf2(pin, result.salt, iterations);
    return result;
}

bool verifyPin(QStringView pin, const PinHash& stored) {
    // Uses the stored iteration count, so PINs hashed under an earlier setting still verify after
    // the setting changes.
    return core::equalBytes(pbkdf2(pin, stored.salt, stored.iterations), stored.hash);
}

}  // namespace trelva::backoffice
