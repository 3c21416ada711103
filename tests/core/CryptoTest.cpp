/*
 * Checks key derivation and byte comparison against tables of known answers. Each row is an
 * independent case, and its inputs are attached to a failure so that the row can be found. Bad
 * derivation parameters are expected to throw, not to return a key.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/Crypto.h"

using namespace trelva::core;

// Published PBKDF2-HMAC-SHA256 vectors (the RFC 6070 inputs with SHA-256), with a derived
// length shorter and longer than one SHA-256 block.
TEST(Pbkdf2Sha256, DerivesThePublishedVectors) {
    struct Case {
        QByteArray password;
        QByteArray salt;
        int iterations;
        int length;
        const char* hex;
    };
    // The last row gives explicit lengths because a QByteArray built from a plain literal stops at
    // the first zero byte: "pass\0word" would shrink to "pass". The 40-byte row needs a second
    // 32-byte block, of which 8 bytes are used.
    const Case cases[] = {
        {"password", "salt", 1, 32,
         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 2, 32,
         "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096, 32,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, 16,
         "89b69d0516f829893c696226650a8687"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pbkdf2Sha256(c.password, c.salt, c.iterations, c.length).toHex(),
                  QByteArray(c.hex))
            << c.password.constData() << " x" << c.iterations;
    }
    EXPECT_THROW(pbkdf2Sha256("pin", "salt", 0, 32), std::runtime_error);
    EXPECT_THROW(pbkdf2Sha256("pin", "salt", 1, 0), std::runtime_error);
}

TEST(EqualBytes, EqualOnlyForSameLengthAndBytes) {
    struct Case {
        QByteArray a;
        QByteArray b;
        bool equal;
    };
    const QByteArray zeros(4, '\0');
    // The unequal pairs differ at the first byte, at the last byte or in length on either side, so
    // a comparison that skips an end or reads only the shorter length fails.
    for (const Case& c :
         {Case{"", "", true}, Case{"abcd", "abcd", true}, Case{"abcd", "abce", false},
          Case{"abcd", "xbcd", false}, Case{"abc", "abcd", false}, Case{"abcd", "abc", false},
          // Trailing zero bytes still count: only the length tells these apart.
          Case{zeros, zeros.left(3), false}, Case{"", zeros, false}}) {
        // Hex keeps zero bytes visible in the trace.
        SCOPED_TRACE(c.a.toHex().toStdString() + " vs " + c.b.toHex().toStdString());
        EXPECT_EQ(equalBytes(c.a, c.b), c.equal);
    }
}
