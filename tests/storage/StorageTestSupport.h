#pragma once

#include <qcorotask.h>

#include <QJsonObject>
#include <QString>
#include <stdexcept>

#include "storage/LocalDatabase.h"
#include "support/Await.h"

namespace trelva::storage::testing {

// A sale as the sale service writes it: the sale record, its fiscal record and its event.
LedgerCommit saleCommit(const QString& saleId, const QString& eventId,
                        const QString& deviceId = QStringLiteral("dev-1"),
                        const QString& at = QStringLiteral("2026-12-15T12:00:00.000Z"));

QJsonObject outboxEvent(const QString& id, const QString& deviceId = QStringLiteral("dev-1"),
                        const QString& status = QStringLiteral("pending"),
                        const QString& type = QStringLiteral("sale.completed"));

// The exception of type E that task fails with; throws when it does not fail that way.
template <typename E, typename T>
E failureOf(QCoro::Task<T> task) {
    try {
        trelva::testing::await(std::move(task));
    } catch (const E& error) {
        return error;
    }
    throw std::runtime_error("the operation did not fail as expected");
}

}  // namespace trelva::storage::testing
