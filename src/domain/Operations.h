/*
 * Defines the JSON bodies exchanged with the server as plain value types. In each one, fields
 * pairs every wire name with a member and a rule; fromJson reads through that table with
 * wire::decode and toJson writes through it with wire::writeRecord, so a member left out of fields
 * is neither read nor sent. Because the record parameter is a deduced type, one table serves a
 * mutable record on reading and a const one on writing. Nested records join through wire::record
 * with their own tables. Reading ends in a complete record or a ValidationError, and the types
 * share no state.
 */
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <expected>
#include <optional>

#include "domain/FiscalDocument.h"
#include "domain/SessionRecords.h"
#include "domain/StoreRecords.h"
#include "domain/SyncRecords.h"
#include "domain/ValidationError.h"
#include "domain/Wire.h"

// Request and answer bodies of the server operations. Requests are closed and normalised: the
// value fromJson returns is the one to send. Answers are open.
namespace trelva::domain {

// POST /v1/devices/pair
struct PairingRequest {
    QString code;  // trimmed, upper-cased
    QString name;
    // Pdv is the value of a request built in code until the caller sets another.
    DeviceKind kind = DeviceKind::Pdv;
    std::optional<QString> platform;
    std::optional<QString> appVersion;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        // The rule stores what normalizePairingCode returns, not the text it was given. A code the
        // function refuses is reported as invalidFormat.
        io("code", r.code,
           wire::NormalizedString{normalizePairingCode, wire::codes::invalidFormat});
        io("name", r.name, wire::StringRule{kTerminalNameLimits});
        io("kind", r.kind, wire::oneOf<DeviceKind>);
        io("platform", r.platform, wire::optional(wire::text(40)));
        io("appVersion", r.appVersion, wire::optional(wire::text(32)));
    }
    static std::expected<PairingRequest, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<PairingRequest>(json);
    }
    // The return type has no room for an error. To have a request filled in by hand checked and
    // normalised, pass its JSON through fromJson and send the record that comes back.
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const PairingRequest&) const = default;
};

struct PairingAnswer {
    QString deviceId;
    QString deviceSecret;
    QString tenantId;
    QString tenantName;
    QString storeId;
    QString storeName;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("deviceId", r.deviceId, wire::uuid);
        // The secret's length is not checked here; the bound of 32 to 128 applies where
        // LoginRequest carries it back to the server.
        io("deviceSecret", r.deviceSecret, wire::string);
        io("tenantId", r.tenantId, wire::uuid);
        io("tenantName", r.tenantName, wire::string);
        io("storeId", r.storeId, wire::uuid);
        io("storeName", r.storeName, wire::string);
    }
    static std::expected<PairingAnswer, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<PairingAnswer>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const PairingAnswer&) const = default;
};

// POST /v1/pdv/operator-login
struct LoginRequest {
    QString deviceId;
    QString deviceSecret;
    // Text rather than a number, because 007 and 7 would otherwise become the same code.
    QString operatorCode;  // trimmed; leading zeros kept
    QString pin;           // never trimmed

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        io("deviceId", r.deviceId, wire::uuid);
        io("deviceSecret", r.deviceSecret, wire::stringLength(32, 128));
        io("operatorCode", r.operatorCode,
           wire::NormalizedString{normalizeOperatorCode, wire::codes::invalidFormat});
        // CheckedString hands back the text exactly as read once isValidPin accepts it, so a PIN
        // is either taken as typed or refused, never repaired. The other operator field uses
        // NormalizedString, which does change its text.
        io("pin", r.pin, wire::CheckedString{isValidPin, wire::codes::invalidFormat});
    }
    static std::expected<LoginRequest, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<LoginRequest>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const LoginRequest&) const = default;
};

struct LoginAnswer {
    AuthTokens tokens;
    OperatorInfo operatorInfo;  // "operator" on the wire
    StoreInfo store;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("tokens", r.tokens, wire::record<AuthTokens>);
        // The names differ because operator is a C++ keyword and cannot name a member. The string
        // here is the one the server knows; renaming it would break the exchange, while renaming
        // the member would not.
        io("operator", r.operatorInfo, wire::record<OperatorInfo>);
        io("store", r.store, wire::record<StoreInfo>);
    }
    static std::expected<LoginAnswer, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<LoginAnswer>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const LoginAnswer&) const = default;
};

// GET /v1/pdv/bootstrap
struct TenantInfo {
    QString id;
    QString name;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("name", r.name, wire::string);
    }
    bool operator==(const TenantInfo&) const = default;
};

struct BootstrapAnswer {
    TenantInfo tenant;
    // The full record, where a login answers with the shorter StoreInfo.
    // StoreRecord::toStoreInfo() reduces it to that form.
    StoreRecord store;
    StoreSettings settings;
    OperatorInfo operatorInfo;  // "operator" on the wire
    // Checked as a timestamp but held as text, so it must be parsed before it is compared with a
    // local clock.
    QString serverTime;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("tenant", r.tenant, wire::record<TenantInfo>);
        io("store", r.store, wire::record<StoreRecord>);
        io("settings", r.settings, wire::record<StoreSettings>);
        io("operator", r.operatorInfo, wire::record<OperatorInfo>);
        io("serverTime", r.serverTime, wire::timestamp);
    }
    static std::expected<BootstrapAnswer, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<BootstrapAnswer>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const BootstrapAnswer&) const = default;
};

// POST /v1/auth/refresh
struct RefreshRequest {
    // May be absent, and the request is then still valid. A token that is present must have a
    // length within 16 to 512.
    std::optional<QString> refreshToken;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        io("refreshToken", r.refreshToken, wire::optional(wire::stringLength(16, 512)));
    }
    static std::expected<RefreshRequest, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<RefreshRequest>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const RefreshRequest&) const = default;
};

struct RefreshUser {
    QString id;
    QString name;
    // An empty optional stands for a null on the wire: the rule is orNull, unlike the
    // wire::optional used for refreshToken in the request.
    std::optional<QString> email;
    bool mfaEnabled = false;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("name", r.name, wire::string);
        io("email", r.email, wire::orNull(wire::string));
        io("mfaEnabled", r.mfaEnabled, wire::boolean);
    }
    bool operator==(const RefreshUser&) const = default;
};

// Without tokens the session is over.
struct RefreshAnswer {
    // Starts as the one value its rule accepts, so an answer built in code can be written and read
    // back without setting it.
    QString status = QStringLiteral("authenticated");
    RefreshUser user;
    // Check this before use. An answer without tokens still decodes, so a successful fromJson does
    // not by itself mean that the session goes on.
    std::optional<AuthTokens> tokens;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        // Any other status refuses the whole answer, so code holding a decoded RefreshAnswer need
        // not look at status again.
        io("status", r.status, wire::exactly(wire::string, QStringLiteral("authenticated")));
        io("user", r.user, wire::record<RefreshUser>);
        io("tokens", r.tokens, wire::optional(wire::record<AuthTokens>));
    }
    static std::expected<RefreshAnswer, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<RefreshAnswer>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const RefreshAnswer&) const = default;
};

// POST /v1/sync/push
struct PushRequest {
    // The most events one request may carry: 500 fit, while 501 have to be split over two
    // requests. The lower bound in fields is 1, so a push with nothing to send must not be built
    // at all.
    static constexpr qsizetype kMaxEvents = 500;

    QList<WireEvent> events;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        // WireEvent is closed like the request around it, so an unlisted member inside a single
        // event is refused too.
        io("events", r.events, wire::arrayOf(wire::record<WireEvent>, 1, kMaxEvents));
    }
    static std::expected<PushRequest, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<PushRequest>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const PushRequest&) const = default;
};

// The code is kept as the server wrote it, known to this terminal or not; the message may be
// missing (the reason shown is then the generic one).
struct PushRejection {
    QString id;
    QString code;
    QString message;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        // Read as a plain string and not with wire::oneOf, since a fixed list would refuse the
        // codes this terminal does not know.
        io("code", r.code, wire::string);
        io("message", r.message, wire::withDefault(wire::string, QString()));
    }
    bool operator==(const PushRejection&) const = default;
};

// Sorts the ids of a push by outcome. Since an unreadable entry does not fail the answer, an event
// that was sent may turn up in none of the three lists. Compare the lists with the ids that were
// sent; a successful decode does not prove that each event has a result.
struct PushAnswer {
    QList<QString> accepted;
    QList<QString> duplicates;
    QList<PushRejection> rejected;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        // Each result stands on its own: one odd entry leaves the others readable.
        io("accepted", r.accepted, wire::eachOf(wire::uuid));
        io("duplicates", r.duplicates, wire::eachOf(wire::uuid));
        io("rejected", r.rejected, wire::eachOf(wire::record<PushRejection>));
    }
    static std::expected<PushAnswer, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<PushAnswer>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const PushAnswer&) const = default;
};

// POST /v1/fiscal/nfce
struct EmissionRequest {
    QString saleId;

    static constexpr wire::Members members = wire::Members::Closed;
    // Only the id of the sale travels; the request has no member for its items or amounts, and as
    // it is closed none can be added without listing it here.
    static void fields(auto& io, auto& r) { io("saleId", r.saleId, wire::uuid); }
    static std::expected<EmissionRequest, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<EmissionRequest>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const EmissionRequest&) const = default;
};

// GET /v1/fiscal/documents?saleId=...
struct DocumentPage {
    QList<FiscalDocument> items;
    // Can be null, unlike PullAnswer::nextCursor, so test it before asking for another page with
    // it.
    std::optional<QString> nextCursor;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("items", r.items, wire::arrayOf(wire::record<FiscalDocument>));
        io("nextCursor", r.nextCursor, wire::orNull(wire::string));
    }
    static std::expected<DocumentPage, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<DocumentPage>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const DocumentPage&) const = default;
};

// GET /v1/sync/pull?cursor=...&limit=...
struct PullAnswer {
    QList<PullChange> changes;
    // Read as a plain string with no check on its form. Treat it as opaque and give it back
    // unchanged in the next pull.
    QString nextCursor;  // never null
    // The cursor is there in every answer and so cannot mark the end of the changes; this flag has
    // to.
    bool hasMore = false;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        // Only the envelope of each change is checked here. PullChange takes data as any object or
        // null, so a product with a bad member still passes and shows up where its data is used.
        io("changes", r.changes, wire::arrayOf(wire::record<PullChange>));
        io("nextCursor", r.nextCursor, wire::string);
        io("hasMore", r.hasMore, wire::boolean);
    }
    static std::expected<PullAnswer, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<PullAnswer>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const PullAnswer&) const = default;
};

}  // namespace trelva::domain
