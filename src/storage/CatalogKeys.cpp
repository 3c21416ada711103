/*
 * Derives the keys by which catalogue records are searched, ordered and matched by code.
 * catalogIndexKeys picks fields by entity kind and folds them with searchKey or codeKey, then
 * mergeInto writes the ones present into the record. Lookup text needs the same folding as the
 * stored field, or equal entries will not match. Collation keys are made separately, through an
 * ICU collator held per thread, and are not among the merged fields.
 */
#include "storage/CatalogKeys.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <QJsonArray>
#include <algorithm>
#include <memory>

#include "storage/StorageError.h"

namespace trelva::storage {

namespace {

bool isWhiteSpace(char32_t codePoint) {
    return u_isUWhiteSpace(static_cast<UChar32>(codePoint));
}

bool isDiacritic(char32_t codePoint) {
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_DIACRITIC);
}

// A member counts only as a non-empty string.
std::optional<QString> presentText(const QJsonObject& data, const QString& name) {
    const auto value = data.value(name);
    if (!value.isString() || value.toString().isEmpty()) {
        return std::nullopt;
    }
    return value.toString();
}

// Calls visit(codePoint) for each code point of text; a lone surrogate reads as U+FFFD.
template <typename Visit>
void forEachCodePoint(QStringView text, Visit visit) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (!unit.isSurrogate()) {
            visit(char32_t{unit.unicode()});
        } else if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(unit, text[i + 1]));
            // Steps over the low half, which the visit above already covered.
            ++i;
        } else {
            visit(char32_t{QChar::ReplacementCharacter});
        }
    }
}

// Appends without a temporary string: keys are built for every catalogue record and lookup.
void appendCodePoint(QString& text, char32_t codePoint) {
    // fromUcs4 returns a temporary holding one or two UTF-16 units; it lives until the append
    // ends, so the view stays valid.
    text.append(QStringView(QChar::fromUcs4(codePoint)));
}

struct CollatorClose {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorClose>;

// The pt-BR collator with the settings the platform's collator opens it with. A collator is not
// shared between threads: each thread that makes keys opens its own, once.
const UCollator& ptBrCollator() {
    // If the initializer throws, the variable stays uninitialized and the thread's next call tries
    // to open the collator again.
    thread_local const Collator collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        Collator opened(ucol_open("pt_BR", &status));
        if (U_SUCCESS(status)) {
            // With normalization on, composed and decomposed spellings of a text collate alike.
            ucol_setAttribute(opened.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        }
        // One test covers both the opening and the attribute. ICU warnings, such as a fallback to
        // a parent locale's data, count as success.
        if (U_FAILURE(status)) {
            throw StorageError(QStringLiteral("collation_unavailable"),
                               QString::fromLatin1(u_errorName(status)));
        }
        return opened;
    }();
    return *collator;
}

QString keepCodePoints(QStringView text, bool (*drop)(char32_t)) {
    QString kept;
    kept.reserve(text.size());
    forEachCodePoint(text, [&](char32_t codePoint) {
        if (!drop(codePoint)) {
            appendCodePoint(kept, codePoint);
        }
    });
    return kept;
}

}  // namespace

QString searchKey(const QString& text) {
    // Decomposition must come first: it splits "ç" into "c" and a combining cedilla, and only the
    // separate mark can be dropped.
    const QString lowered =
        keepCodePoints(text.normalized(QString::NormalizationForm_D), &isDiacritic).toLower();
    QString collapsed;
    collapsed.reserve(lowered.size());
    bool inSpace = false;
    forEachCodePoint(lowered, [&](char32_t codePoint) {
        if (isWhiteSpace(codePoint)) {
            inSpace = true;
            return;
        }
        // A space is written only once a visible character follows, so runs at either end vanish:
        // " Pão  de " gives "pao de".
        if (inSpace && !collapsed.isEmpty()) {
            collapsed.append(QLatin1Char(' '));
        }
        inSpace = false;
        appendCodePoint(collapsed, codePoint);
    });
    return collapsed;
}

QByteArray collationKey(const QString& text) {
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = int32_t(text.size());
    QByteArray key(text.size() * 3 + 16, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<uint8_t*>(key.data());
    int32_t needed = ucol_getSortKey(&ptBrCollator(), source, length, bytes, int32_t(key.size()));
    // ICU returns the full size needed, closing zero included, even when the buffer is too small.
    // Ten UTF-16 units start with 46 bytes; a longer key is made again at its exact size.
    if (needed > key.size()) {
        key.resize(needed);
        needed = ucol_getSortKey(&ptBrCollator(), source, length,
                                 reinterpret_cast<uint8_t*>(key.data()), needed);
    }
    // ICU returns 0 on an internal error; the lower bound turns that into an empty key instead of
    // a negative size.
    key.resize(std::max(needed - 1, 0));  // without its closing zero byte
    return key;
}

QString collationVersion() {
    UVersionInfo version;
    ucol_getVersion(&ptBrCollator(), version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    return QStringLiteral("pt_BR %1").arg(QLatin1String(text));
}

QString codeKey(const QString& text) {
    return keepCodePoints(text, &isWhiteSpace).toUpper();
}

// Absent keys leave the record's own members untouched, while an empty code list is still written
// as an empty array.
void CatalogIndexKeys::mergeInto(QJsonObject& record) const {
    if (nameKey) {
        record.insert(QStringLiteral("nameKey"), *nameKey);
    }
    if (codes) {
        record.insert(QStringLiteral("codes"), QJsonArray::fromStringList(*codes));
    }
    if (refId) {
        record.insert(QStringLiteral("refId"), *refId);
    }
}

CatalogIndexKeys catalogIndexKeys(const QString& entity, const QJsonObject& data) {
    CatalogIndexKeys keys;
    if (entity != QLatin1String("settings")) {
        if (const auto name = presentText(data, QStringLiteral("name"))) {
            // A name of white space alone counts as present and gets an empty key.
            keys.nameKey = searchKey(*name);
        }
    }
    if (entity == QLatin1String("product")) {
        QStringList codes;
        const auto add = [&codes](const std::optional<QString>& code) {
            // Duplicates are judged on the folded key, so "ab 12" and "AB12" leave one entry, at
            // the place of the first.
            if (code && !codes.contains(codeKey(*code))) {
                codes.append(codeKey(*code));
            }
        };
        add(presentText(data, QStringLiteral("sku")));
        // A missing or non-array member gives no entries, and an entry that is not an object has
        // no code to add.
        for (const auto& entry : data.value(QStringLiteral("codes")).toArray()) {
            add(presentText(entry.toObject(), QStringLiteral("code")));
        }
        keys.codes = codes;
    }
    if (entity == QLatin1String("price")) {
        // The id is kept exactly as it stands, without folding, since it refers to another record.
        keys.refId = presentText(data, QStringLiteral("productId"));
    }
    return keys;
}

}  // namespace trelva::storage
