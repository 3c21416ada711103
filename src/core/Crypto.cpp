/*
 * Wraps OpenSSL's key derivation and constant-time comparison for Qt byte views, turning bad
 * arguments and library failures of the derivation into exceptions.
 */
#include "core/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <limits>
#include <stdexcept>

namespace trelva::core {

QByteArray pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations, int length) {
    constexpr qsizetype kLongest = std::numeric_limits<int>::max();  // OpenSSL takes int sizes
    // Must come before the casts to int below, which would cut a larger size short.
    if (iterations < 1 || length < 1 || password.size() > kLongest || salt.size() > kLongest) {
        throw std::runtime_error("PBKDF2 arguments out of range");
    }
    // Left unfilled because it is returned only once OpenSSL has reported success.
    QByteArray derived(length, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char*>(salt.data()),
                                     static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                     length, reinterpret_cast<unsigned char*>(derived.data()));
    if (ok != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return derived;
}

bool equalBytes(QByteArrayView a, QByteArrayView b) {
    // CRYPTO_memcmp takes one length for both buffers, so the sizes must match first.
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.data(), b.data(), static_cast<size_t>(a.size())) == 0;
}

}  // namespace trelva::core
