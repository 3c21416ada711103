#pragma once

#include <QStringView>

namespace trelva::platform {

inline constexpr qsizetype kMaxVaultKeyUtf8Bytes = 128;
inline constexpr qsizetype kMaxVaultValueCharacters = 1000;
// The Windows Credential Manager stores a generic credential's secret as UTF-16LE and refuses
// more than 2560 bytes. The commands enforce the same cap on every platform, so that the
// secure store behaves on the Linux test machines exactly as on the Windows tills.
inline constexpr qsizetype kMaxVaultSecretUtf16Bytes = 2560;

// 1 to 128 bytes in UTF-8; no rule on the characters themselves.
bool isValidVaultKey(QStringView key);

// Unicode scalar values: a surrogate pair counts once, anything else per UTF-16 unit.
qsizetype countScalarValues(QStringView text);

// Whether the value's UTF-16LE encoding fits the credential secret cap.
bool fitsVaultSecret(QStringView value);

}  // namespace trelva::platform
