/*
 * Checks keys and secrets against the vault's limits from their UTF-16 units, without encoding
 * them. The byte count and the character count share one surrogate test, so they agree on what a
 * pair is.
 */
#include "platform/VaultLimits.h"

#include <QChar>

namespace trelva::platform {

namespace {

bool surrogatePairAt(QStringView text, qsizetype i) {
    return QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
           QChar::isLowSurrogate(text[i + 1].unicode());
}

// UTF-8 length without building the encoded bytes; a lone surrogate counts as U+FFFD would.
qsizetype utf8Length(QStringView text) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (surrogatePairAt(text, i)) {
            bytes += 4;
            // Skips the low half, already counted in the four bytes: one emoji is 4, not 4 + 3.
            ++i;
        } else {
            bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
    }
    return bytes;
}

}  // namespace

bool isValidVaultKey(QStringView key) {
    const qsizetype bytes = utf8Length(key);
    return bytes >= 1 && bytes <= kMaxVaultKeyUtf8Bytes;
}

qsizetype countScalarValues(QStringView text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (surrogatePairAt(text, i)) {
            ++i;
        }
    }
    return count;
}

bool fitsVaultSecret(QStringView value) {
    // size() counts UTF-16 units, so 1280 units just fit.
    return value.size() * 2 <= kMaxVaultSecretUtf16Bytes;
}

}  // namespace trelva::platform
