#include "storage/ParsedRecordCache.h"

#include "storage/Connection.h"

namespace trelva::storage {

QJsonObject ParsedRecordCache::parse(const QString& key, const QByteArray& json) {
    if (const auto found = m_entries.constFind(key);
        found != m_entries.cend() && found->json == json) {
        return found->record;
    }
    auto record = parseStoredObject(json, key);
    keep(key, json, record);
    return record;
}

void ParsedRecordCache::keep(const QString& key, const QByteArray& json,
                             const QJsonObject& record) {
    if (m_capacity <= 0) {
        return;
    }
    if (const auto found = m_entries.find(key); found != m_entries.end()) {
        *found = Entry{json, record};
        return;
    }
    if (m_entries.size() >= m_capacity) {
        m_entries.remove(m_keys.front());
        m_keys.pop_front();
    }
    m_entries.insert(key, Entry{json, record});
    m_keys.push_back(key);
}

}  // namespace trelva::storage
