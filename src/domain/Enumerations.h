/*
 * Gives each closed code set an enum and a parallel table of wire names, with three templates that
 * move between them. They share one invariant: enumerators number from 0 without gaps, and the
 * name at position i belongs to the enumerator whose value is i. The compiler does not compare the
 * two orders, so an enumerator and its name must be added, moved or removed together. Text becomes
 * an enumerator through a lookup that may find nothing, and an enumerator becomes text through a
 * direct index. The permission strings stand apart as plain constants, because that set is open.
 */
#pragma once

#include <QLatin1StringView>
#include <QStringView>
#include <array>
#include <optional>
#include <string_view>

namespace trelva::domain {

// Every closed set of codes shared with the back office. Each enumeration lists its wire
// names in EnumNames<E>, in the enumeration's order, which is also the order screens use.
template <class E>
struct EnumNames;

// Casts the positions 0 to count - 1, so the result follows the name table and not the enum
// declaration: for FiscalMode it is {Normal, Contingency}. An enumerator with an explicit value
// that leaves a gap would break this. PaymentMethodAmounts::fields walks the result to produce its
// JSON members.
template <class E>
constexpr auto enumValues() {
    constexpr auto count = EnumNames<E>::names.size();
    std::array<E, count> values{};
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = static_cast<E>(i);
    }
    return values;
}

// The returned view points into the static name table, so it owns nothing and stays valid for the
// whole run. at() throws std::out_of_range for a value beyond the table, such as an enumerator
// added without widening its names.
template <class E>
QLatin1StringView enumName(E value) {
    const std::string_view name = EnumNames<E>::names.at(static_cast<std::size_t>(value));
    return QLatin1StringView(name.data(), static_cast<qsizetype>(name.size()));
}

// Compares the exact text, case included, and casts the matching position: "pix" matches at i = 1
// and gives PaymentMethod::Pix, while "PIX" gives nullopt. The caller must handle nullopt, since
// the text may come from outside the program.
template <class E>
std::optional<E> parseEnum(QStringView text) {
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (text == QLatin1StringView(names[i].data(), static_cast<qsizetype>(names[i].size()))) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

enum class Unit { UN, CX, FD, GF, KG, L, DOSE };
template <>
struct EnumNames<Unit> {
    // The size is written out here and in the other tables. Too many names fail to compile, but
    // too few do not: the missing tail is filled with empty views, and enumName would return empty
    // text for it. Raise the number and add the name in one change.
    static constexpr std::array<std::string_view, 7> names{"UN", "CX", "FD",  "GF",
                                                           "KG", "L",  "DOSE"};
};

// Brazilian state codes (UF).
enum class Uf {
    // Sorted by the states' full names, not by code, so AP (Amapá) comes before AM (Amazonas).
    // Sorting just one of the two lists by code would make states swap names.
    AC,
    AL,
    AP,
    AM,
    BA,
    CE,
    DF,
    ES,
    GO,
    MA,
    MT,
    MS,
    MG,
    PA,
    PB,
    PR,
    PE,
    PI,
    RJ,
    RN,
    RS,
    RO,
    RR,
    SC,
    SP,
    SE,
    TO
};
template <>
struct EnumNames<Uf> {
    static constexpr std::array<std::string_view, 27> names{
        "AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
        "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};
};

// The values double as indexes into PaymentMethodAmounts::amounts, which has six slots. A seventh
// method needs that array widened as well, or its at() throws when the method is used.
enum class PaymentMethod { Cash, Pix, Debit, Credit, PosManual, Voucher };
template <>
struct EnumNames<PaymentMethod> {
    static constexpr std::array<std::string_view, 6> names{"cash",   "pix",        "debit",
                                                           "credit", "pos_manual", "voucher"};
};

// The mode decides a sale's first fiscal status: FiscalState::initial maps Contingency to
// ContingencyPending and Normal to Pending.
enum class FiscalMode { Normal, Contingency };
template <>
struct EnumNames<FiscalMode> {
    static constexpr std::array<std::string_view, 2> names{"normal", "contingency"};
};

// FiscalState::waiting looks only at kWaitingFiscalStatuses, which holds Pending and
// ContingencyPending. A new status that should count as waiting has to be added there too.
enum class FiscalStatus { Pending, Authorized, ContingencyPending, Rejected, Canceled };
template <>
struct EnumNames<FiscalStatus> {
    static constexpr std::array<std::string_view, 5> names{
        "pending", "authorized", "contingency_pending", "rejected", "canceled"};
};

enum class CashMovementType { Withdrawal, Supply };
template <>
struct EnumNames<CashMovementType> {
    static constexpr std::array<std::string_view, 2> names{"withdrawal", "supply"};
};

enum class ProductCodeType { Ean, Dun, Internal };
template <>
struct EnumNames<ProductCodeType> {
    static constexpr std::array<std::string_view, 3> names{"ean", "dun", "internal"};
};

enum class PriceListKind { Retail, Wholesale, Custom };
template <>
struct EnumNames<PriceListKind> {
    static constexpr std::array<std::string_view, 3> names{"retail", "wholesale", "custom"};
};

enum class DeviceKind { Pdv, Mobile, Hub };
template <>
struct EnumNames<DeviceKind> {
    static constexpr std::array<std::string_view, 3> names{"pdv", "mobile", "hub"};
};

enum class StoreStatus { Active, Inactive };
template <>
struct EnumNames<StoreStatus> {
    static constexpr std::array<std::string_view, 2> names{"active", "inactive"};
};

// Kinds of record a catalogue pull can carry.
enum class PullEntity { Store, Settings, Category, Brand, Product, PriceList, Price };
template <>
struct EnumNames<PullEntity> {
    static constexpr std::array<std::string_view, 7> names{
        "store", "settings", "category", "brand", "product", "price_list", "price"};
};

enum class PullOp { Upsert, Delete };
template <>
struct EnumNames<PullOp> {
    static constexpr std::array<std::string_view, 2> names{"upsert", "delete"};
};

// The position also selects the payload handler, because kLayouts in EventPayloads.cpp is indexed
// by this value. Reordering here alone would check one event's payload against another event's
// rules.
enum class EventType {
    DeviceHeartbeat,
    CashOpened,
    CashMovement,
    CashClosed,
    SaleCompleted,
    SaleCanceled
};
template <>
struct EnumNames<EventType> {
    static constexpr std::array<std::string_view, 6> names{"device.heartbeat", "cash.opened",
                                                           "cash.movement",    "cash.closed",
                                                           "sale.completed",   "sale.canceled"};
};

// Error codes the server puts in its error bodies and push rejections. NETWORK is not among
// them: it only names the catalogue text of a transport failure on the terminal.
enum class ErrorCode {
    ValidationFailed,
    TenantRequired,
    WeakPassword,
    PairingCodeInvalid,
    UnknownEventType,
    Unauthenticated,
    InvalidCredentials,
    TokenExpired,
    SessionRevoked,
    MfaInvalid,
    DeviceRevoked,
    DeviceNotRecognized,
    Forbidden,
    MfaSetupRequired,
    StepUpRequired,
    CsrfFailed,
    NotFound,
    Conflict,
    LastOwner,
    PayloadTooLarge,
    AccountLocked,
    RateLimited,
    Internal
};
template <>
struct EnumNames<ErrorCode> {
    // A code absent from this table parses to nullopt, so code that reads a server error needs a
    // fallback for it.
    static constexpr std::array<std::string_view, 23> names{"VALIDATION_FAILED",
                                                            "TENANT_REQUIRED",
                                                            "WEAK_PASSWORD",
                                                            "PAIRING_CODE_INVALID",
                                                            "UNKNOWN_EVENT_TYPE",
                                                            "UNAUTHENTICATED",
                                                            "INVALID_CREDENTIALS",
                                                            "TOKEN_EXPIRED",
                                                            "SESSION_REVOKED",
                                                            "MFA_INVALID",
                                                            "DEVICE_REVOKED",
                                                            "DEVICE_NOT_RECOGNIZED",
                                                            "FORBIDDEN",
                                                            "MFA_SETUP_REQUIRED",
                                                            "STEP_UP_REQUIRED",
                                                            "CSRF_FAILED",
                                                            "NOT_FOUND",
                                                            "CONFLICT",
                                                            "LAST_OWNER",
                                                            "PAYLOAD_TOO_LARGE",
                                                            "ACCOUNT_LOCKED",
                                                            "RATE_LIMITED",
                                                            "INTERNAL"};
};

// Permission strings (area:action) that concern a terminal. An operator's list may hold
// others; they are kept and ignored.
namespace permissions {
// These are views of UTF-16 literals, so they compare with QString text without conversion or
// allocation.
inline constexpr QStringView pdvAccess = u"pdv:access";
inline constexpr QStringView saleCreate = u"sale:create";
inline constexpr QStringView saleCancel = u"sale:cancel";
inline constexpr QStringView saleDiscount = u"sale:discount";
inline constexpr QStringView saleDiscountOverride = u"sale:discount_override";
inline constexpr QStringView cashOpen = u"cash:open";
inline constexpr QStringView cashClose = u"cash:close";
inline constexpr QStringView cashWithdraw = u"cash:withdraw";
inline constexpr QStringView cashSupply = u"cash:supply";
}  // namespace permissions

}  // namespace trelva::domain
