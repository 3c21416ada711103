/*
 * Describes a store: its address, its record and the settings the terminal works by. StoreSettings
 * holds SettingsValues, which holds one struct per group; reading and writing descend that tree
 * through wire::record, each level using its own fields table. Range rules guard single members,
 * and a static check adds the rule that spans two. The initial values in the group structs double
 * as the defaults.
 */
#pragma once

#include <QJsonObject>
#include <QString>
#include <expected>
#include <optional>

#include "domain/SessionRecords.h"
#include "domain/ValidationError.h"
#include "domain/Wire.h"

namespace trelva::domain {

// A store's address. Closed even inside answers: an unlisted member invalidates the record.
struct Address {
    QString street;
    QString number;
    std::optional<QString> complement;
    QString district;
    QString city;
    // Gives an address built in code a defined value. It says nothing about the store until it is
    // set or read.
    Uf uf = Uf::SP;
    QString zip;  // 8 digits, separators removed

    // A new address member has to be listed here before the server sends it. Otherwise a store
    // carrying it is refused, although StoreRecord itself is open.
    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        io("street", r.street, wire::name(150));
        io("number", r.number, wire::name(20));
        io("complement", r.complement, wire::optional(wire::text(60)));
        io("district", r.district, wire::name(80));
        io("city", r.city, wire::name(80));
        io("uf", r.uf, wire::oneOf<Uf>);
        // The record keeps the normalised text, so 01310-100 and 01310100 compare equal once read.
        // It stays a string because a number would lose the leading zero.
        io("zip", r.zip, wire::NormalizedString{normalizeZip, wire::codes::invalidFormat});
    }
    static std::expected<Address, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<Address>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const Address&) const = default;
};

// The store as the bootstrap sends it.
struct StoreRecord {
    QString id;
    QString companyId;
    QString code;
    QString name;
    QString timezone;
    StoreStatus status = StoreStatus::Active;
    std::optional<Address> address;
    QString createdAt;
    QString updatedAt;

    // Fills StoreInfo by position. All four members are QStrings, so reordering them in StoreInfo
    // would still compile and silently swap values; change both places together.
    StoreInfo toStoreInfo() const { return {id, code, name, timezone}; }

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("companyId", r.companyId, wire::uuid);
        io("code", r.code, wire::string);
        io("name", r.name, wire::string);
        io("timezone", r.timezone, wire::string);
        io("status", r.status, wire::oneOf<StoreStatus>);
        io("address", r.address, wire::orNull(wire::record<Address>));
        io("createdAt", r.createdAt, wire::timestamp);
        io("updatedAt", r.updatedAt, wire::timestamp);
    }
    static std::expected<StoreRecord, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<StoreRecord>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const StoreRecord&) const = default;
};

// ---- store settings: every group open, every member required; defaults are the values the
// terminal uses while it knows no settings ----------------------------------------------------

struct ExpiryAlertSettings {
    // The defaults have to satisfy check() as well: 15 is less than 45.
    qint64 criticalDays = 15;
    qint64 warningDays = 45;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("criticalDays", r.criticalDays, wire::intRange(1, 365));
        io("warningDays", r.warningDays, wire::intRange(1, 730));
    }
    // Compares two members, which a range rule on one of them cannot do. The comparison is strict:
    // 29 and 30 pass, 30 and 30 do not. The issue is placed on criticalDays although either number
    // may be the wrong one.
    static void check(wire::Reader& reader, const ExpiryAlertSettings& r) {
        if (r.criticalDays >= r.warningDays) {
            reader.issue("criticalDays", wire::codes::criticalMustBeLessThanWarning);
        }
    }
    bool operator==(const ExpiryAlertSettings&) const = default;
};

struct OfflineSettings {
    // In hours: the default of 72 is three days and the upper bound of 168 is seven.
    qint64 operatorCredentialTtlHours = 72;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("operatorCredentialTtlHours", r.operatorCredentialTtlHours, wire::intRange(1, 168));
    }
    bool operator==(const OfflineSettings&) const = default;
};

struct CashSettings {
    // Amounts are whole cents, which keeps rounding out of the comparisons: 500 is 5.00 and
    // 100'000 is 1,000.00. Both ranges start at 0, so zero is a legal setting and cannot be taken
    // to mean unset.
    qint64 maxCountDifferenceCents = 500;
    qint64 withdrawalAlertCents = 100'000;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("maxCountDifferenceCents", r.maxCountDifferenceCents, wire::intRange(0, 1'000'000));
        io("withdrawalAlertCents", r.withdrawalAlertCents, wire::intRange(0, 100'000'000));
    }
    bool operator==(const CashSettings&) const = default;
};

struct DiscountSettings {
    // In percent, not as a fraction: 10 means 10 %. It is a double with a number rule, so 7.5 is
    // accepted where an integer rule would refuse it.
    double maxPercentWithoutApproval = 10;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("maxPercentWithoutApproval", r.maxPercentWithoutApproval, wire::numberRange(0, 100));
    }
    bool operator==(const DiscountSettings&) const = default;
};

struct CatalogSettings {
    // Named "public" on the wire, which is a C++ keyword and cannot name a member.
    bool isPublic = false;
    bool showPrices = false;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("public", r.isPublic, wire::boolean);
        io("showPrices", r.showPrices, wire::boolean);
    }
    bool operator==(const CatalogSettings&) const = default;
};

// Every group must be present and valid. One bad value therefore refuses the settings as a whole;
// they are not patched with the defaults of that group.
struct SettingsValues {
    ExpiryAlertSettings expiryAlerts;
    OfflineSettings offline;
    CashSettings cash;
    DiscountSettings discount;
    CatalogSettings catalog;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("expiryAlerts", r.expiryAlerts, wire::record<ExpiryAlertSettings>);
        io("offline", r.offline, wire::record<OfflineSettings>);
        io("cash", r.cash, wire::record<CashSettings>);
        io("discount", r.discount, wire::record<DiscountSettings>);
        io("catalog", r.catalog, wire::record<CatalogSettings>);
    }
    bool operator==(const SettingsValues&) const = default;
};

// The store's terminal settings. A default-constructed value holds the built-in defaults.
struct StoreSettings {
    // Empty in the built-in defaults, which belong to no store. The wire may also carry null here,
    // so an empty id does not prove that the values are the defaults.
    std::optional<QString> storeId;
    SettingsValues values;

    // The numbers come from the initial values in the group structs. Change a default there; a new
    // member without an initial value would weaken what this returns.
    static StoreSettings defaults() { return {}; }

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("storeId", r.storeId, wire::orNull(wire::uuid));
        io("values", r.values, wire::record<SettingsValues>);
    }
    static std::expected<StoreSettings, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<StoreSettings>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const StoreSettings&) const = default;
};

}  // namespace trelva::domain
