#pragma once

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <optional>

namespace trelva::storage {

// Kinds of the terminal's ledger records.
namespace ledger_kinds {
inline constexpr QLatin1StringView cashSession{"cash_session"};
inline constexpr QLatin1StringView cashMovement{"cash_movement"};
inline constexpr QLatin1StringView sale{"sale"};
inline constexpr QLatin1StringView fiscal{"fiscal"};
}  // namespace ledger_kinds

// The envelope of a ledger record; `data` is the kind's own record.
struct LedgerRecord {
    QString id;
    QString kind;
    QString deviceId;
    std::optional<QString> cashSessionId;  // written as null when absent
    QString at;
    QJsonObject data;

    QJsonObject toJson() const;
    // None when the envelope is damaged (a text field missing or not a text, data not an object).
    static std::optional<LedgerRecord> fromJson(const QJsonObject& json);
    bool operator==(const LedgerRecord&) const = default;
};

}  // namespace trelva::storage
