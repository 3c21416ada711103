#pragma once

#include <QByteArray>
#include <QString>

namespace trelva::core {
class Random;
}

namespace trelva::backoffice {

// Opaque secrets handed to terminals (device secrets, tokens): random bytes in base64url
// without padding, so 36 bytes make 48 characters.
QString randomSecret(core::Random& random, int bytes);

// SHA-256 in hex: how device secrets and tokens are kept. They carry enough entropy that a
// fast hash is enough; only the holder of the secret can present it.
QByteArray secretDigest(QStringView secret);

// A salted, slow hash for short secrets such as 6-digit PINs.
struct PinHash {
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;
};
PinHash hashPin(QStringView pin, core::Random& random, int iterations);
bool verifyPin(QStringView pin, const PinHash& stored);

}  // namespace trelva::backoffice
