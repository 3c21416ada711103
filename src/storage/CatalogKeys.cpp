#include "storage/CatalogKeys.h"

#include <unicode/uchar.h>

#include <QJsonArray>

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
            ++i;
        } else {
            visit(char32_t{QChar::ReplacementCharacter});
        }
    }
}

// Appends without a temporary string: keys are built for every catalogue record and lookup.
void appendCodePoint(QString& text, char32_t codePoint) {
    text.append(QStringView(QChar::fromUcs4(codePoint)));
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
        if (inSpace && !collapsed.isEmpty()) {
            collapsed.append(QLatin1Char(' '));
        }
        inSpace = false;
        appendCodePoint(collapsed, codePoint);
    });
    return collapsed;
}

QString codeKey(const QString& text) {
    return keepCodePoints(text, &isWhiteSpace).toUpper();
}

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
            keys.nameKey = searchKey(*name);
        }
    }
    if (entity == QLatin1String("product")) {
        QStringList codes;
        const auto add = [&codes](const std::optional<QString>& code) {
            if (code && !codes.contains(codeKey(*code))) {
                codes.append(codeKey(*code));
            }
        };
        add(presentText(data, QStringLiteral("sku")));
        for (const auto& entry : data.value(QStringLiteral("codes")).toArray()) {
            add(presentText(entry.toObject(), QStringLiteral("code")));
        }
        keys.codes = codes;
    }
    if (entity == QLatin1String("price")) {
        keys.refId = presentText(data, QStringLiteral("productId"));
    }
    return keys;
}

}  // namespace trelva::storage
