/*
 * Takes in batches of events pushed by terminals and serves catalogue changes for them to pull. A
 * push checks the frame of the request, then hands the events one by one to apply, which picks a
 * handler by event type; a handler returns a rejection, or nothing once the event is applied.
 * Handlers finish all their checks before their first write, because a rejection does not roll
 * back the batch. Accounts and settings are cached in members for the length of a push, so pushes
 * on one service must not overlap. A pull keeps no state between calls: its cursor carries the
 * position.
 */
#include "SyncService.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QJsonArray>
#include <QSet>

#include "CatalogStore.h"
#include "FiscalService.h"
#include "IdentityService.h"
#include "Ledger.h"
#include "StateDatabase.h"
#include "core/Clock.h"
#include "core/Json.h"
#include "domain/CashRules.h"

namespace trelva::backoffice {

using domain::EventType;
using domain::PaymentMethod;
using rules::Rejection;
namespace permissions = domain::permissions;

namespace {

// Also the reason sent for unknown event types and for a sale that cannot be cancelled because it
// is not found, so there the error code tells the cases apart.
const QString kInvalidPayload = QStringLiteral("invalid_payload");

Rejection rejection(ErrorCode code, const char* reason) {
    return {code, QString::fromLatin1(reason)};
}

// Turns the event's JSON into the typed payload a handler asks for. Details of what failed to
// validate are dropped: the terminal gets the same code and reason for any bad payload.
template <class Payload>
std::expected<Payload, Rejection> decodePayload(const domain::WireEvent& event) {
    auto payload = Payload::fromJson(event.payload);
    if (!payload) {
        return std::unexpected(Rejection{ErrorCode::ValidationFailed, kInvalidPayload});
    }
    return std::move(*payload);
}

// The cursor is opaque to terminals: a version tag and the last sequence number they saw.
QString encodeCursor(qint64 seq) {
    // The number is encoded as decimal text, not as bytes: 42 becomes "42", then "NDI" without its
    // padding, so the cursor is "c1.NDI".
    return QStringLiteral("c1.") +
           QString::fromLatin1(QByteArray::number(seq).toBase64(QByteArray::Base64UrlEncoding |
                                                                QByteArray::OmitTrailingEquals));
}

// Reverses encodeCursor: "c1.NDI" gives 42. A missing tag, a character outside the base64url
// alphabet, text that is not a number and a negative number all give nullopt. So does a bare
// "c1.", since an empty text does not convert and ok stays false.
std::optional<qint64> decodeCursor(const QString& cursor) {
    if (!cursor.startsWith(QLatin1String("c1."))) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        cursor.mid(3).toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    bool ok = false;
    const qint64 seq = decoded ? decoded.decoded.toLongLong(&ok) : 0;
    return ok && seq >= 0 ? std::optional(seq) : std::nullopt;
}

ApiFailure invalidQuery(const char* parameter) {
    ApiFailure failure = ApiFailure::of(ErrorCode::ValidationFailed);
    failure.errors.append(QJsonObject{{"path", QString::fromLatin1(parameter)},
                                      {"message", QStringLiteral("invalid_value")}});
    failure.detail = QString::fromLatin1(parameter) + QStringLiteral(": invalid_value");
    return failure;
}

}  // namespace

SyncService::SyncService(StateDatabase& database, CatalogStore& catalog, IdentityService& identity,
                         Ledger& ledger, FiscalService& fiscal, const core::Clock& clock)
    : m_database(database),
      m_catalog(catalog),
      m_identity(identity),
      m_ledger(ledger),
      m_fiscal(fiscal),
      m_clock(clock) {}

// Answers the whole request with a failure only when its frame is wrong. Otherwise each event ends
// up in one of three lists: accepted, duplicates or rejected.
Outcome<domain::PushAnswer> SyncService::push(const Caller& caller, const QByteArray& body) {
    const auto json = core::parseJsonObject(body);
    if (!json) {
        return std::unexpected(
            ApiFailure::of(ErrorCode::ValidationFailed, QStringLiteral("body: invalid_json")));
    }
    const QJsonValue eventsValue = json->value("events");
    // Tested before the frame, so an oversized batch gets its own error code and its ids are not
    // walked.
    if (eventsValue.isArray() && eventsValue.toArray().size() > domain::PushRequest::kMaxEvents) {
        return std::unexpected(
            ApiFailure::of(ErrorCode::PayloadTooLarge, QStringLiteral("events: too_big")));
    }
    // The request's frame, and the id of every event, must hold: without an id an event
    // cannot be answered on its own. Anything else wrong is answered per event.
    domain::ValidationError frame;
    // "events" must be the one key of the body and hold at least one entry. A value that is not an
    // array becomes an empty one below, so the id loop then adds nothing.
    if (json->size() != 1 || !eventsValue.isArray() || eventsValue.toArray().isEmpty()) {
        frame.issues.append({QStringLiteral("events"), QStringLiteral("invalid_type")});
    }
    const QJsonArray events = eventsValue.toArray();
    for (qsizetype i = 0; i < events.size(); ++i) {
        // An entry that is not an object is reported under its id as well. Positions count from 0,
        // so a bad second event is reported as "events.1.id".
        const QJsonValue id = events.at(i).toObject().value("id");
        if (!events.at(i).isObject() || !domain::isUuid(id.toString())) {
            frame.issues.append(
                {QStringLiteral("events.%1.id").arg(i), QStringLiteral("invalid_uuid")});
        }
    }
    if (!frame.issues.isEmpty()) {
        return std::unexpected(ApiFailure::invalid(frame));
    }

    // Operators and settings may have changed since the last push. Dropping the cached values here
    // makes this push read them afresh, then judge all its events by that one reading.
    m_settings.reset();
    m_accounts.clear();
    m_units.clear();
    domain::PushAnswer answer;
    QSet<QString> seen;
    // Writes on this connection are kept together at commit. If an exception leaves the loop, the
    // transaction object rolls them back, including those of events already accepted.
    SQLite::Transaction transaction(m_database.db());
    // Events are applied in the order sent, so the opening of a cash session has to come before
    // the movements and sales that name it.
    for (const auto& value : events) {
        const QJsonObject raw = value.toObject();
        const QString id = raw.value("id").toString();
        // hasEvent finds ids recorded by earlier pushes, and seen finds repeats within this one.
        // The check goes by id alone and does not compare contents. Refused ids are not added to
        // seen: if an id comes twice and its first event is refused, the second is judged afresh;
        // if the first is accepted, the second is a duplicate.
        if (seen.contains(id) || m_ledger.hasEvent(id)) {
            answer.duplicates.append(id);
            continue;
        }
        std::optional<Rejection> refused;
        const auto event = domain::WireEvent::fromJson(raw);
        if (!event) {
            refused = Rejection{ErrorCode::ValidationFailed, kInvalidPayload};
        } else {
            refused = apply(caller, *event);
        }
        // A refused event is not recorded, so the terminal can send it again under the same id
        // once the cause is gone.
        if (refused) {
            answer.rejected.append({id, QString(domain::enumName(refused->code)), refused->reason});
            continue;
        }
        seen.insert(id);
        m_ledger.recordEvent(id, caller.deviceId, event->type, event->clientTs,
                             core::toJsonText(event->payload), m_clock.nowMs());
        answer.accepted.append(id);
    }
    transaction.commit();
    return answer;
}

// Returns nothing when the event was applied, otherwise the reason for refusing it.
std::optional<Rejection> SyncService::apply(const Caller& caller, const domain::WireEvent& event) {
    const auto type = domain::parseEnum<EventType>(event.type);
    if (!type) {
        return Rejection{ErrorCode::UnknownEventType, kInvalidPayload};
    }
    // This is the time on the event's envelope. Handlers whose payload has a time of its own check
    // that one too; a heartbeat has just this check.
    if (auto stale = rules::checkTimestamp(event.clientTs, m_clock.nowMs())) {
        return stale;
    }
    // Without a default case, compilers can warn when a new event type has no handler here.
    switch (*type) {
        case EventType::DeviceHeartbeat:
            return applyHeartbeat(caller, event);
        case EventType::CashOpened:
            return applyCashOpened(caller, event);
        case EventType::CashMovement:
            return applyCashMovement(caller, event);
        case EventType::CashClosed:
            return applyCashClosed(caller, event);
        case EventType::SaleCompleted:
            return applySaleCompleted(caller, event);
        case EventType::SaleCanceled:
            return applySaleCanceled(caller, event);
    }
    return Rejection{ErrorCode::UnknownEventType, kInvalidPayload};
}

std::optional<Rejection> SyncService::applyHeartbeat(const Caller& caller,
                                                     const domain::WireEvent& event) {
    // Decoded just to refuse a malformed heartbeat. What gets stored is the server's time, for the
    // device that made the call.
    const auto payload = decodePayload<domain::HeartbeatPayload>(event);
    if (!payload) {
        return payload.error();
    }
    SQLite::Statement seen(m_database.db(), "UPDATE devices SET last_seen_at = ? WHERE id = ?");
    // SQLiteCpp has overloads for several number types, and qint64 is not the same type as int64_t
    // on every platform; the cast keeps the call unambiguous.
    seen.bind(1, static_cast<int64_t>(m_clock.nowMs()));
    seen.bind(2, caller.deviceId.toStdString());
    seen.exec();
    return std::nullopt;
}

std::optional<Rejection> SyncService::applyCashOpened(const Caller& caller,
                                                      const domain::WireEvent& event) {
    const auto payload = decodePayload<domain::CashOpenedPayload>(event);
    if (!payload) {
        return payload.error();
    }
    if (auto refused = rules::checkTimestamp(payload->openedAt, m_clock.nowMs())) {
        return refused;
    }
    if (auto refused = checkOperator(payload->operatorUserId, permissions::cashOpen)) {
        return refused;
    }
    // The duplicate check in push looks at event ids. This one catches a new event that reuses the
    // id of an existing cash session.
    if (m_ledger.cashSession(payload->id)) {
        return rejection(ErrorCode::Conflict, "id_conflict");
    }
    m_ledger.openCashSession(payload->id, caller.deviceId, payload->openingAmountCents);
    return std::nullopt;
}

std::optional<Rejection> SyncService::applyCashMovement(const Caller& caller,
                                                        const domain::WireEvent& event) {
    const auto payload = decodePayload<domain::CashMovementPayload>(event);
    if (!payload) {
        return payload.error();
    }
    if (auto refused = rules::checkTimestamp(payload->at, m_clock.nowMs())) {
        return refused;
    }
    // No permission is asked for yet: what the operator lacks may be made up for by an approver,
    // which is settled further down.
    if (auto refused = checkOperator(payload->operatorUserId, {})) {
        return refused;
    }
    if (auto refused = checkOpenSession(caller, payload->cashSessionId)) {
        return refused;
    }
    if (m_ledger.hasMovement(payload->id)) {
        return rejection(ErrorCode::Conflict, "id_conflict");
    }
    const bool withdrawal = payload->type == domain::CashMovementType::Withdrawal;
    const QStringView permission = domain::movementPermission(payload->type);
    if (withdrawal) {
        // Only the cash part of the session counts, not the other payment methods. With 10,000
        // cents in hand a withdrawal of 10,000 passes and one of 10,001 is refused. An approver
        // cannot lift this limit, since the check comes before approval is looked at.
        const qint64 cashInHand = m_ledger.expected(payload->cashSessionId)[PaymentMethod::Cash];
        if (payload->amountCents > cashInHand) {
            return rejection(ErrorCode::Conflict, "insufficient_cash");
        }
    }
    const bool needsApproval =
        domain::movementApprovalReason(payload->type, payload->amountCents,
                                       permissionsOf(payload->operatorUserId),
                                       settings().values.cash.withdrawalAlertCents)
            .has_value();
    // A named approver is checked even if the movement needed no approval, so a wrong one gets it
    // refused.
    if (payload->approvedBy) {
        if (auto refused = checkApprover(*payload->approvedBy, permission)) {
            return refused;
        }
    } else if (needsApproval) {
        return withdrawal ? rejection(ErrorCode::Forbidden, "withdrawal_requires_approval")
                          : rejection(ErrorCode::Forbidden, "supply_approval_required");
    }
    m_ledger.recordMovement(payload->id, payload->cashSessionId);
    // The sign carries the direction: a withdrawal of 5,000 cents is booked as -5,000 and a supply
    // of the same amount as 5,000.
    m_ledger.addFlow(payload->id, payload->cashSessionId, PaymentMethod::Cash,
                     withdrawal ? -payload->amountCents : payload->amountCents);
    return std::nullopt;
}

std::optional<Rejection> SyncService::applyCashClosed(const Caller& caller,
                                                      const domain::WireEvent& event) {
    const auto payload = decodePayload<domain::CashClosedPayload>(event);
    if (!payload) {
        return payload.error();
    }
    if (auto refused = rules::checkTimestamp(payload->closedAt, m_clock.nowMs())) {
        return refused;
    }
    if (auto refused = checkOperator(payload->operatorUserId, permissions::cashClose)) {
        return refused;
    }
    if (auto refused = checkOpenSession(caller, payload->cashSessionId)) {
        return refused;
    }
    // Worked out while the session is still open. Without an approver, a difference equal to the
    // allowed maximum passes: with a maximum of 500 cents, 500 closes the session and 501 is
    // refused.
    const qint64 difference =
        rules::countDifferenceCents(m_ledger.expected(payload->cashSessionId), payload->counted);
    if (payload->approvedBy) {
        // The approver needs the permission for withdrawals, not the one for closing that the
        // operator needs. Once approved, a difference of any size is accepted.
        if (auto refused = checkApprover(*payload->approvedBy, permissions::cashWithdraw)) {
            return refused;
        }
    } else if (difference > settings().values.cash.maxCountDifferenceCents) {
        return rejection(ErrorCode::Forbidden, "count_difference_requires_approval");
    }
    m_ledger.closeCashSession(payload->cashSessionId);
    return std::nullopt;
}

std::optional<Rejection> SyncService::applySaleCompleted(const Caller& caller,
                                                         const domain::WireEvent& event) {
    const auto sale = decodePayload<domain::SaleCompletedPayload>(event);
    if (!sale) {
        return sale.error();
    }
    if (auto refused = rules::checkTimestamp(sale->completedAt, m_clock.nowMs())) {
        return refused;
    }
    // Runs before the figures below are used, so the discount check and the ledger work on a sale
    // whose amounts agree.
    if (!rules::saleAddsUp(*sale)) {
        return Rejection{ErrorCode::ValidationFailed, kInvalidPayload};
    }
    for (const auto& item : sale->items) {
        const auto product = m_catalog.find(domain::PullEntity::Product, item.productId);
        const auto unit = product
                              ? domain::parseEnum<domain::Unit>(product->value("unit").toString())
                              : std::nullopt;
        // An item passes unchecked when its product is not in the catalogue or its unit is not
        // recognised. The sale is not refused for that.
        if (unit && !domain::isQuantityAllowedFor(item.quantity, *unit)) {
            return rejection(ErrorCode::ValidationFailed, "quantity_not_allowed_for_unit");
        }
    }
    if (auto refused = checkOperator(sale->operatorUserId, permissions::saleCreate)) {
        return refused;
    }
    if (auto refused = checkOpenSession(caller, sale->cashSessionId)) {
        return refused;
    }
    if (m_ledger.sale(sale->id)) {
        return rejection(ErrorCode::Conflict, "id_conflict");
    }
    const rules::SaleFigures figures = rules::saleFigures(*sale);
    // Discounts on items and on the whole sale count together: 300 cents off items and 200 off the
    // sale are judged as 500 against the gross amount.
    const qint64 discount = figures.itemDiscountCents + sale->discountCents;
    // A sale without discount skips the test. An operator without the discount permission needs
    // approval for any discount, others just above the limit. A sale that names no operator counts
    // as one without permissions, so any discount on it needs approval too.
    const bool needsApproval =
        discount > 0 &&
        (!operatorMay(sale->operatorUserId, permissions::saleDiscount) ||
         rules::discountExceedsLimit(discount, figures.grossCents,
                                     settings().values.discount.maxPercentWithoutApproval));
    if (sale->discountApprovedBy) {
        if (auto refused =
                checkApprover(*sale->discountApprovedBy, permissions::saleDiscountOverride)) {
            return refused;
        }
    } else if (needsApproval) {
        return rejection(ErrorCode::Forbidden, "discount_requires_approval");
    }
    m_ledger.recordSale(sale->id, caller.deviceId, sale->cashSessionId, sale->fiscalMode,
                        sale->totalCents);
    for (const auto& payment : sale->payments) {
        // Books what stays in the till, one flow per payment: 5,000 cents handed over with 800 in
        // change adds 4,200. Booking the amount handed over would raise the expected cash by the
        // change and show up as a difference at closing.
        m_ledger.addFlow(sale->id, sale->cashSessionId, payment.method,
                         payment.amountCents - payment.changeCents);
    }
    // A note issued in contingency is transmitted as soon as the sale arrives.
    if (sale->fiscalMode == domain::FiscalMode::Contingency) {
        m_fiscal.issue(sale->id, domain::FiscalMode::Contingency);
    }
    return std::nullopt;
}

std::optional<Rejection> SyncService::applySaleCanceled(const Caller& caller,
                                                        const domain::WireEvent& event) {
    const auto payload = decodePayload<domain::SaleCanceledPayload>(event);
    if (!payload) {
        return payload.error();
    }
    if (auto refused = rules::checkTimestamp(payload->canceledAt, m_clock.nowMs())) {
        return refused;
    }
    // Any active operator with store access may ask for a cancellation. The permission to cancel
    // is asked of the approver, whom this payload must name.
    if (auto refused = checkOperator(payload->operatorUserId, {})) {
        return refused;
    }
    const auto sale = m_ledger.sale(payload->saleId);
    // A sale from another device gets the same answer as one that does not exist.
    if (!sale || sale->deviceId != caller.deviceId) {
        return Rejection{ErrorCode::NotFound, kInvalidPayload};
    }
    if (auto refused = checkApprover(payload->approvedBy, permissions::saleCancel)) {
        return refused;
    }
    m_ledger.cancelSale(payload->saleId);
    m_fiscal.cancel(payload->saleId);
    return std::nullopt;
}

// Checks who performed an event. An event without an operator passes, and an empty permission
// means that an active account with store access is enough. Otherwise the first failing test gives
// the reason, from inactive or unknown account to store access to permission.
std::optional<Rejection> SyncService::checkOperator(const std::optional<QString>& userId,
                                                    QStringView permission) {
    if (!userId) {
        return std::nullopt;
    }
    const auto known = account(*userId);
    if (!known || !known->active) {
        return rejection(ErrorCode::Forbidden, "operator_invalid");
    }
    if (!known->storeAccess) {
        return rejection(ErrorCode::Forbidden, "operator_not_allowed");
    }
    if (!permission.isEmpty() && !known->may(permission)) {
        return rejection(ErrorCode::Forbidden, "missing_permission");
    }
    return std::nullopt;
}

// Stricter in form than checkOperator: the user id and a permission must be given, and every
// failure gets the same reason.
std::optional<Rejection> SyncService::checkApprover(const QString& userId, QStringView permission) {
    const auto known = account(userId);
    if (!known || !known->active || !known->storeAccess || !known->may(permission)) {
        return rejection(ErrorCode::Forbidden, "approver_not_allowed");
    }
    return std::nullopt;
}

bool SyncService::operatorMay(const std::optional<QString>& userId, QStringView permission) {
    return permissionsOf(userId).contains(permission);
}

// Gives an empty list for a missing or unknown user. It looks at neither the active flag nor store
// access, so handlers call checkOperator first.
QStringList SyncService::permissionsOf(const std::optional<QString>& userId) {
    const auto user = userId ? account(*userId) : std::nullopt;
    return user ? user->permissions : QStringList{};
}

// A session must exist, belong to the calling device and still be open. The owner is tested before
// the closed flag, so another device is not told whether the session is closed.
std::optional<Rejection> SyncService::checkOpenSession(const Caller& caller,
                                                       const QString& cashSessionId) {
    const auto session = m_ledger.cashSession(cashSessionId);
    if (!session) {
        return rejection(ErrorCode::NotFound, "cash_session_not_found");
    }
    if (session->deviceId != caller.deviceId) {
        return rejection(ErrorCode::Forbidden, "cash_session_other_device");
    }
    if (session->closed) {
        return rejection(ErrorCode::Conflict, "cash_session_closed");
    }
    return std::nullopt;
}

// Loaded on first use in a push. The reference points into the cache, so it must not be kept
// beyond the next push, which resets it.
const domain::StoreSettings& SyncService::settings() {
    if (!m_settings) {
        const auto stored = m_database.document(QStringLiteral("settings"));
        auto parsed = stored ? domain::StoreSettings::fromJson(*stored)
                             : std::expected<domain::StoreSettings, domain::ValidationError>(
                                   domain::StoreSettings::defaults());
        // Defaults stand in both when no settings are stored and when the stored ones do not
        // validate.
        m_settings = parsed.value_or(domain::StoreSettings::defaults());
    }
    return *m_settings;
}

std::optional<OperatorAccount> SyncService::account(const QString& userId) {
    auto found = m_accounts.find(userId);
    if (found == m_accounts.end()) {
        // A failed lookup is cached as well, so an unknown id that many events repeat is looked up
        // once per push.
        found = m_accounts.insert(userId, m_identity.operatorById(userId));
    }
    return *found;
}

std::optional<domain::Unit> SyncService::unitOf(const QString& productId) {
    auto found = m_units.find(productId);
    if (found == m_units.end()) {
        const auto product = m_catalog.find(domain::PullEntity::Product, productId);
        found = m_units.insert(
            productId, product ? domain::parseEnum<domain::Unit>(product->value("unit").toString())
                               : std::nullopt);
    }
    return *found;
}

// Returns one page of changes after the cursor. The body is put together from the stored change
// texts, which go out as they are without being parsed again.
Outcome<QByteArray> SyncService::pull(const QUrlQuery& query) {
    qint64 after = 0;
    if (query.hasQueryItem(QStringLiteral("cursor"))) {
        const QString cursor = query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded);
        // With no cursor, the pull starts after 0. One that is present but empty, too long or
        // malformed is an error and does not restart the terminal from the beginning.
        const auto seq = cursor.size() <= kMaxCursorLength ? decodeCursor(cursor) : std::nullopt;
        if (!seq) {
            return std::unexpected(invalidQuery("cursor"));
        }
        after = *seq;
    }
    int limit = kDefaultPullLimit;
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit < 1 || limit > kMaxPullLimit) {
            return std::unexpected(invalidQuery("limit"));
        }
    }
    // Asks for one row more than the page holds, just to learn whether more follow. With a limit
    // of 2 and rows 5, 6 and 9 waiting, it sends 5 and 6, sets hasMore and points the cursor at 6,
    // so the next pull begins with 9.
    const auto rows = m_catalog.changesAfter(after, limit + 1);
    const bool hasMore = rows.size() > limit;
    const qsizetype count = std::min<qsizetype>(rows.size(), limit);
    QByteArray body = "{\"changes\":[";
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0) {
            body.append(',');
        }
        body.append(rows.at(i).change);
    }
    // Must be the last row sent, not the extra one fetched, or that row would be skipped. An empty
    // page returns the position it was given, so the terminal can go on asking from there.
    const qint64 last = count > 0 ? rows.at(count - 1).seq : after;
    body.append("],\"nextCursor\":\"");
    // A cursor holds only letters, digits, "-", "_" and the dot of its tag, so it needs no
    // escaping in JSON.
    body.append(encodeCursor(last).toLatin1());
    body.append(hasMore ? "\",\"hasMore\":true}" : "\",\"hasMore\":false}");
    return body;
}

}  // namespace trelva::backoffice
