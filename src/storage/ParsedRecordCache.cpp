#include "storage/ParsedRecordCache.h"

#include "storage/Connection.h"

namespace trelva::storage {

QJsonObject ParsedRecordCache::parse(const QString& key, const QByteArray& json) {
    // Looking the key up makes it the most recently served; a record whose stored text changed
    // is parsed anew and replaces the one kept.
    if (const Entry* found = m_entries.object(key); found != nullptr && found->json == json) {
        return found->record;
    }
    auto record = parseStoredObject(json, key);
    // Removed first, so that replacing a record never evicts another one.
    m_entries.remove(key);
    m_entries.insert(key, new Entry{json, record});  // deletes the entry when capacity is 0
    return record;
}

}  // namespace trelva::storage
