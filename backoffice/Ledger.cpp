/*
 * Reads and writes the rows that pushed events leave behind, through statements obtained from
 * StateDatabase::prepared. Nothing is held in memory between calls, so the tables are the whole
 * state. The methods open no transaction and do not check the ids they are given, so a caller that
 * records an event together with its session, flow or sale has to ask hasEvent, hasMovement, sale
 * or cashSession first and group the writes itself. Lookups answer nullopt or false for an unknown
 * id, while a failing SQL statement surfaces as an SQLite::Exception.
 */
#include "Ledger.h"

#include <SQLiteCpp/Statement.h>

#include "StateDatabase.h"

namespace trelva::backoffice {

namespace {

std::string text(const QString& value) {
    return value.toStdString();
}

// The SQL must have exactly one parameter, the id. The selected value is not read: a first row is
// proof enough, so executeStep's result is the answer.
bool exists(StateDatabase& database, const char* sql, const QString& id) {
    SQLite::Statement& query = database.prepared(sql);
    query.bind(1, text(id));
    return query.executeStep();
}

}  // namespace

bool Ledger::hasEvent(const QString& eventId) {
    return exists(m_database, "SELECT 1 FROM events WHERE id = ?", eventId);
}

void Ledger::recordEvent(const QString& eventId, const QString& deviceId, const QString& type,
                         const QString& clientTs, const QByteArray& payload, qint64 receivedAt) {
    SQLite::Statement& insert = m_database.prepared(
        "INSERT INTO events(id, device_id, type, client_ts, payload, "
        "received_at) VALUES(?, ?, ?, ?, ?, ?)");
    insert.bind(1, text(eventId));
    insert.bind(2, text(deviceId));
    insert.bind(3, text(type));
    insert.bind(4, text(clientTs));
    // The payload is bound with its byte length, as the bytes stand; it is neither parsed nor
    // reformatted here.
    insert.bind(5, payload.toStdString());
    insert.bind(6, static_cast<int64_t>(receivedAt));
    insert.exec();
}

std::optional<Ledger::CashSession> Ledger::cashSession(const QString& id) {
    SQLite::Statement& query = m_database.prepared(
        "SELECT device_id, opening_cents, closed FROM cash_sessions WHERE id = ?");
    query.bind(1, text(id));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    // Columns count from 0 although bound parameters count from 1. The order of the SELECT list
    // has to match the order of CashSession's fields.
    return CashSession{QString::fromUtf8(query.getColumn(0).getText()),
                       query.getColumn(1).getInt64(), query.getColumn(2).getInt() != 0};
}

void Ledger::openCashSession(const QString& id, const QString& deviceId, qint64 openingCents) {
    // The closed column is not named, so a new session takes that column's default from the table
    // definition.
    SQLite::Statement& insert = m_database.prepared(
        "INSERT INTO cash_sessions(id, device_id, opening_cents) VALUES(?, ?, ?)");
    insert.bind(1, text(id));
    insert.bind(2, text(deviceId));
    insert.bind(3, static_cast<int64_t>(openingCents));
    insert.exec();
}

// An unknown id matches no row and passes silently; closing a session twice leaves it closed.
void Ledger::closeCashSession(const QString& id) {
    SQLite::Statement& update =
        m_database.prepared("UPDATE cash_sessions SET closed = 1 WHERE id = ?");
    update.bind(1, text(id));
    update.exec();
}

domain::PaymentMethodAmounts Ledger::expected(const QString& cashSessionId) {
    domain::PaymentMethodAmounts amounts;
    if (const auto session = cashSession(cashSessionId)) {
        // The float must be set before the flows are added, because the loop uses += on the same
        // entry. An opening of 10000 with cash flows of 2500 and -1000 gives 11500. For an unknown
        // session this step is skipped and the sums of its flows alone are returned.
        amounts[domain::PaymentMethod::Cash] = session->openingCents;
    }
    SQLite::Statement& query = m_database.prepared(
        "SELECT method, SUM(cents) FROM cash_flows WHERE cash_session_id = ? "
        "GROUP BY method");
    query.bind(1, text(cashSessionId));
    while (query.executeStep()) {
        // A method name that does not parse is left out of the result without an error, so
        // renaming an enum value would hide the amounts stored under the old name.
        if (const auto method = domain::parseEnum<domain::PaymentMethod>(
                QString::fromUtf8(query.getColumn(0).getText()))) {
            amounts[*method] += query.getColumn(1).getInt64();
        }
    }
    return amounts;
}

void Ledger::addFlow(const QString& sourceId, const QString& cashSessionId,
                     domain::PaymentMethod method, qint64 cents) {
    SQLite::Statement& insert = m_database.prepared(
        "INSERT INTO cash_flows(source_id, cash_session_id, method, cents) "
        "VALUES(?, ?, ?, ?)");
    insert.bind(1, text(sourceId));
    insert.bind(2, text(cashSessionId));
    // Stored by name, which is what expected() parses back; cents keeps its sign, so money leaving
    // the session is a negative amount.
    insert.bind(3, text(domain::enumName(method).toString()));
    insert.bind(4, static_cast<int64_t>(cents));
    insert.exec();
}

bool Ledger::hasMovement(const QString& id) {
    return exists(m_database, "SELECT 1 FROM movements WHERE id = ?", id);
}

void Ledger::recordMovement(const QString& id, const QString& cashSessionId) {
    SQLite::Statement& insert =
        m_database.prepared("INSERT INTO movements(id, cash_session_id) VALUES(?, ?)");
    insert.bind(1, text(id));
    insert.bind(2, text(cashSessionId));
    insert.exec();
}

std::optional<Ledger::Sale> Ledger::sale(const QString& id) {
    SQLite::Statement& query =
        m_database.prepared("SELECT device_id, fiscal_mode FROM sales WHERE id = ?");
    query.bind(1, text(id));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    // A stored mode that does not parse is read as Normal. The canceled flag is not part of the
    // answer, so a canceled sale is still found.
    return Sale{
        QString::fromUtf8(query.getColumn(0).getText()),
        domain::parseEnum<domain::FiscalMode>(QString::fromUtf8(query.getColumn(1).getText()))
            .value_or(domain::FiscalMode::Normal)};
}

void Ledger::recordSale(const QString& id, const QString& deviceId, const QString& cashSessionId,
                        domain::FiscalMode mode, qint64 totalCents) {
    SQLite::Statement& insert = m_database.prepared(
        "INSERT INTO sales(id, device_id, cash_session_id, fiscal_mode, "
        "total_cents) VALUES(?, ?, ?, ?, ?)");
    insert.bind(1, text(id));
    insert.bind(2, text(deviceId));
    insert.bind(3, text(cashSessionId));
    insert.bind(4, text(domain::enumName(mode).toString()));
    insert.bind(5, static_cast<int64_t>(totalCents));
    insert.exec();
}

// Marks the row and keeps it, total included; the cash flows of the sale are not touched here.
void Ledger::cancelSale(const QString& id) {
    SQLite::Statement& update = m_database.prepared("UPDATE sales SET canceled = 1 WHERE id = ?");
    update.bind(1, text(id));
    update.exec();
}

}  // namespace trelva::backoffice
