#pragma once

#include <QByteArray>
#include <QCache>
#include <QJsonObject>
#include <QString>

namespace trelva::storage {

// Records parsed lately, each kept with the stored text it was parsed from. A record is served
// from here only while its stored text is byte for byte the same, so a reader always gets what
// parsing the stored text gives, whoever changed the row. The sync engine lists the same pending
// events again until the server takes them, and parsing is most of the cost of such a listing.
// When full, the record served least recently leaves first: a batch read again and again stays
// while records read once (marked, counted) pass through.
// Not thread-safe: the database thread alone uses it.
class ParsedRecordCache {
public:
    // capacity: records kept at most; 0 keeps none.
    explicit ParsedRecordCache(qsizetype capacity) : m_entries(capacity) {}

    // The object stored as json under key (StorageError unreadable_record when it is not one).
    QJsonObject parse(const QString& key, const QByteArray& json);

    qsizetype size() const { return m_entries.size(); }
    // Whether a record parsed under key is kept; does not count as serving it.
    bool holds(const QString& key) const { return m_entries.contains(key); }

private:
    struct Entry {
        QByteArray json;
        QJsonObject record;
    };

    QCache<QString, Entry> m_entries;  // least recently served evicted first
};

}  // namespace trelva::storage
