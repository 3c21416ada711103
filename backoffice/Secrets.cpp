#include "Secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QCryptographicHash>
#include <stdexcept>

#include "core/Random.h"

namespace trelva::backoffice {

namespace {

constexpr int kPinHashBytes = 32;

QByteArray pbkdf2(QStringView pin, const QByteArray& salt, int iterations) {
    const QByteArray password = pin.toUtf8();
    QByteArray out(kPinHashBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()),
                                     static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                     kPinHashBytes, reinterpret_cast<unsigned char*>(out.data()));
    if (ok != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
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
    return constantTimeEquals(pbkdf2(pin, stored.salt, stored.iterations), stored.hash);
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.data(), b.data(), static_cast<size_t>(a.size())) == 0;
}

}  // namespace trelva::backoffice
