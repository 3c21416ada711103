#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <deque>

namespace trelva::storage {

// Records parsed lately, each kept with the stored text it was parsed from. A record is served
// from here only while its stored text is byte for byte the same, so a reader always gets what
// parsing the stored text gives, whoever changed the row. The sync engine lists the same pending
// events again until the server takes them, and parsing is most of the cost of such a listing.
// Not thread-safe: the database thread alone uses it.
class ParsedRecordCache {
public:
    // capacity: records kept at most; 0 keeps none.
    explicit ParsedRecordCache(qsizetype capacity) : m_capacity(capacity) {}

    // The object stored as json under key (StorageError unreadable_record when it is not one).
    QJsonObject parse(const QString& key, const QByteArray& json);

    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry {
        QByteArray json;
        QJsonObject record;
    };

    void keep(const QString& key, const QByteArray& json, const QJsonObject& record);

    qsizetype m_capacity;
    QHash<QString, Entry> m_entries;
    std::deque<QString> m_keys;  // in the order they were first kept, oldest first
};

}  // namespace trelva::storage
