#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace trelva::storage {

// Search key of a text: NFD, characters with the Unicode Diacritic property removed, lower
// case, each run of white space made one space, trimmed. "Cachaça  Velha" → "cachaca velha".
QString searchKey(const QString& text);

// Collation key of a text (a search key, say) in the pt-BR collation: two texts collate as their
// keys' bytes compare, so that a database index orders them. The keys depend on the collation
// data of the system's ICU: keys made under another collationVersion() are made again.
QByteArray collationKey(const QString& text);
QString collationVersion();

// Code key of a text: every white-space character removed, upper case. "789 1234 abc" →
// "7891234ABC". Code keys are compared exactly.
QString codeKey(const QString& text);

// The index fields merged into an entity record before it is stored.
struct CatalogIndexKeys {
    std::optional<QString> nameKey;    // every kind but settings, when data.name is present
    std::optional<QStringList> codes;  // products only, always set (may be empty)
    std::optional<QString> refId;      // prices only, when data.productId is present

    void mergeInto(QJsonObject& record) const;
};

CatalogIndexKeys catalogIndexKeys(const QString& entity, const QJsonObject& data);

}  // namespace trelva::storage
