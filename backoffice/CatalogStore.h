#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "domain/Enumerations.h"

namespace SQLite {
class Statement;
}

namespace trelva::backoffice {

class StateDatabase;

// Catalogue and store records with their change feed. Each record keeps only its latest
// change, stamped with a growing sequence number: a pull after sequence n sees every record
// that changed since, once, in its latest form (deletions stay as tombstones).
class CatalogStore {
public:
    explicit CatalogStore(StateDatabase& database);
    ~CatalogStore();

    struct ChangeRow {
        qint64 seq = 0;
        QByteArray change;  // the pull change as JSON text
    };

    void upsert(domain::PullEntity entity, const QString& id, const QJsonObject& data,
                const QString& changedAt);
    // The same with the record already serialised (bulk imports); `ref` is the product a
    // price belongs to.
    void upsertText(domain::PullEntity entity, const QString& id, const QByteArray& dataText,
                    const QString& changedAt, const QString& ref = {});
    // False when there was no such record.
    bool remove(domain::PullEntity entity, const QString& id, const QString& changedAt);

    std::optional<QJsonObject> find(domain::PullEntity entity, const QString& id);
    // Live prices of a product.
    QList<QJsonObject> pricesOf(const QString& productId);
    // Live records of one kind.
    QList<QJsonObject> all(domain::PullEntity entity);

    // Ids of one kind from `from` up to, not including, `to`, each with whether its record is
    // live (false: a tombstone).
    QHash<QString, bool> idsBetween(domain::PullEntity entity, const QString& from,
                                    const QString& to);

    QList<ChangeRow> changesAfter(qint64 seq, int limit);
    qint64 lastSeq() const { return m_lastSeq; }

private:
    // A null dataText writes a tombstone.
    void write(domain::PullEntity entity, const QString& id, const QByteArray& dataText,
               const QString& changedAt, const QString& ref);

    StateDatabase& m_database;
    std::unique_ptr<SQLite::Statement> m_write;
    qint64 m_lastSeq = 0;
};

}  // namespace trelva::backoffice
