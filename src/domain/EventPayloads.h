/*
 * Describes the JSON payload of each outbox event as a plain struct with one field list. Each list
 * pairs a JSON member name with the struct member and the rule for its value, and both decoding
 * and writing start from the struct that holds it. Records nest by naming another struct in
 * wire::record, as a completed sale does with its items and payments. JSON normally enters through
 * fromJson, which yields either a record or a ValidationError, and leaves through toJson. Adding a
 * member means adding both the field and its line in the list.
 */
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <expected>
#include <optional>

#include "domain/ValidationError.h"
#include "domain/Wire.h"

// Payloads of the outbox events, one closed record per event type. The form that fromJson
// returns (defaults filled in, a CPF reduced to its digits) is the one stored and pushed.
namespace trelva::domain {

// device.heartbeat
struct HeartbeatPayload {
    QString appVersion;
    // The accepted range is 0 to 1,000,000, both given in the rule below. The initializer here
    // only sets the value of a record built in C++.
    qint64 pendingEvents = 0;
    std::optional<QString> offlineSince;

    static constexpr wire::Members members = wire::Members::Closed;
    // Both parameters are deduced, so one list can serve different io objects and both mutable and
    // const records; toJson, being const, hands over a const one. The other payloads follow the
    // same pattern.
    static void fields(auto& io, auto& r) {
        io("appVersion", r.appVersion, wire::stringLength(0, 32));
        io("pendingEvents", r.pendingEvents, wire::intRange(0, 1'000'000));
        io("offlineSince", r.offlineSince, wire::orNull(wire::timestamp));
    }
    static std::expected<HeartbeatPayload, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<HeartbeatPayload>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const HeartbeatPayload&) const = default;
};

// cash.opened
struct CashOpenedPayload {
    QString id;
    qint64 openingAmountCents = 0;
    // Empty when no operator is given, which differs from an empty string: the defaulted
    // comparison treats the two as unequal.
    std::optional<QString> operatorUserId;
    QString openedAt;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("openingAmountCents", r.openingAmountCents, wire::cents);
        io("operatorUserId", r.operatorUserId, wire::optional(wire::uuid));
        io("openedAt", r.openedAt, wire::timestamp);
    }
    static std::expected<CashOpenedPayload, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<CashOpenedPayload>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const CashOpenedPayload&) const = default;
};

// cash.movement
struct CashMovementPayload {
    QString id;
    QString cashSessionId;
    // Carries the direction of the movement, since the amount is declared positive for both kinds.
    // Taking out R$ 50,00 is type "withdrawal" with amountCents 5000, and adding it is "supply"
    // with the same 5000.
    CashMovementType type = CashMovementType::Withdrawal;
    qint64 amountCents = 0;
    QString reason;
    std::optional<QString> approvedBy;
    std::optional<QString> operatorUserId;
    QString at;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("cashSessionId", r.cashSessionId, wire::uuid);
        io("type", r.type, wire::oneOf<CashMovementType>);
        io("amountCents", r.amountCents, wire::positiveCents);
        io("reason", r.reason, wire::name(200));
        // Approval is optional for a movement and for closing the register, whereas
        // SaleCanceledPayload requires it.
        io("approvedBy", r.approvedBy, wire::optional(wire::uuid));
        io("operatorUserId", r.operatorUserId, wire::optional(wire::uuid));
        io("at", r.at, wire::timestamp);
    }
    static std::expected<CashMovementPayload, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<CashMovementPayload>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const CashMovementPayload&) const = default;
};

// An amount for each of the six payment methods; exactly those six members.
struct PaymentMethodAmounts {
    // Indexed by the enumerator's value, so amounts[1] belongs to Pix. The braces start every
    // method at 0.
    std::array<qint64, 6> amounts{};

    qint64& operator[](PaymentMethod method) {
        return amounts.at(static_cast<std::size_t>(method));
    }
    // Returns a copy for const records; the overload above returns a reference so that a value can
    // be stored through it. Both throw std::out_of_range for a value outside the six slots.
    qint64 operator[](PaymentMethod method) const {
        return amounts.at(static_cast<std::size_t>(method));
    }

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        // The member names come from the enumeration's wire names, so PosManual, value 4, is read
        // and written as "pos_manual". Renaming a payment method on the wire therefore changes
        // this record too.
        for (const PaymentMethod method : enumValues<PaymentMethod>()) {
            io(enumName(method), r[method], wire::cents);
        }
    }
    bool operator==(const PaymentMethodAmounts&) const = default;
};

// cash.closed
struct CashClosedPayload {
    QString cashSessionId;
    PaymentMethodAmounts counted;
    std::optional<QString> approvedBy;
    std::optional<QString> operatorUserId;
    QString closedAt;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        io("cashSessionId", r.cashSessionId, wire::uuid);
        // Nested as its own object, so the counted amounts sit under "counted" and not beside
        // cashSessionId.
        io("counted", r.counted, wire::record<PaymentMethodAmounts>);
        io("approvedBy", r.approvedBy, wire::optional(wire::uuid));
        io("operatorUserId", r.operatorUserId, wire::optional(wire::uuid));
        io("closedAt", r.closedAt, wire::timestamp);
    }
    static std::expected<CashClosedPayload, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<CashClosedPayload>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const CashClosedPayload&) const = default;
};

// One line of a sale.
struct SaleItem {
    QString productId;
    std::optional<QString> code;  // the code the product was found by
    Quantity quantity;
    qint64 unitPriceCents = 0;
    qint64 discountCents = 0;
    qint64 totalCents = 0;
    QString priceListId;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        io("productId", r.productId, wire::uuid);
        io("code", r.code, wire::optional(wire::trimmedString(30)));
        io("quantity", r.quantity, wire::quantity);
        io("unitPriceCents", r.unitPriceCents, wire::cents);
        // withDefault makes 0 the wire default: a line sent without discountCents is stored with
        // an explicit 0. The C++ initializers of unitPriceCents and totalCents give no such
        // fallback, because their rules declare none.
        io("discountCents", r.discountCents, wire::withDefault(wire::cents, 0));
        io("totalCents", r.totalCents, wire::cents);
        io("priceListId", r.priceListId, wire::uuid);
    }
    static std::expected<SaleItem, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<SaleItem>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const SaleItem&) const = default;
};

struct Payment {
    PaymentMethod method = PaymentMethod::Cash;
    qint64 amountCents = 0;
    qint64 changeCents = 0;
    std::optional<QString> nsu;
    std::optional<QString> authCode;
    std::optional<QString> cardBrand;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        // One rule shared by nsu and authCode, so both references are normalized in the same way
        // and refused with the same issue code.
        constexpr wire::NormalizedString cardReference{normalizeCardReference,
                                                       wire::codes::invalidFormat};
        io("method", r.method, wire::oneOf<PaymentMethod>);
        // The rule is positiveCents, while the change on the next line may be 0. A cash payment
        // without change can leave changeCents out and is stored with 0.
        io("amountCents", r.amountCents, wire::positiveCents);
        io("changeCents", r.changeCents, wire::withDefault(wire::cents, 0));
        io("nsu", r.nsu, wire::optional(cardReference));
        io("authCode", r.authCode, wire::optional(cardReference));
        io("cardBrand", r.cardBrand, wire::optional(wire::text(20)));
    }
    static std::expected<Payment, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<Payment>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const Payment&) const = default;
};

// sale.completed
struct SaleCompletedPayload {
    // These limits are part of the contract with the receiver of the event. A cart that grows past
    // 500 lines or 10 payments yields a payload that fails validation.
    static constexpr qsizetype kMaxItems = 500;
    static constexpr qsizetype kMaxPayments = 10;

    QString id;
    QString cashSessionId;
    // SaleRecord keeps its receipt lines in this order, so reordering the items alone would pair
    // them with the wrong names.
    QList<SaleItem> items;
    qint64 discountCents = 0;
    qint64 totalCents = 0;
    QList<Payment> payments;
    std::optional<QString> customerCpf;  // 11 digits
    std::optional<QString> discountApprovedBy;
    FiscalMode fiscalMode = FiscalMode::Normal;
    std::optional<QString> operatorUserId;
    QString completedAt;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("cashSessionId", r.cashSessionId, wire::uuid);
        // The lower bound of 1 refuses a sale without items, and the payments list below has the
        // same lower bound.
        io("items", r.items, wire::arrayOf(wire::record<SaleItem>, 1, kMaxItems));
        io("discountCents", r.discountCents, wire::withDefault(wire::cents, 0));
        io("totalCents", r.totalCents, wire::cents);
        io("payments", r.payments, wire::arrayOf(wire::record<Payment>, 1, kMaxPayments));
        // NormalizedString pairs the function that rewrites the text with the issue code for text
        // it refuses. The decoded value can thus differ from the one received, so later code
        // should use the record and not the original JSON.
        io("customerCpf", r.customerCpf,
           wire::optional(wire::NormalizedString{normalizeCpf, wire::codes::cpfInvalid}));
        io("discountApprovedBy", r.discountApprovedBy, wire::optional(wire::uuid));
        // Has no wire default: the Normal initializer applies to records built in C++, not to a
        // payload that leaves the mode out.
        io("fiscalMode", r.fiscalMode, wire::oneOf<FiscalMode>);
        io("operatorUserId", r.operatorUserId, wire::optional(wire::uuid));
        io("completedAt", r.completedAt, wire::timestamp);
    }
    static std::expected<SaleCompletedPayload, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<SaleCompletedPayload>(json);
    }
    // SaleRecord embeds this struct, so a change to its list alters the stored ledger records as
    // well as the pushed event.
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const SaleCompletedPayload&) const = default;
};

// sale.canceled (made by the back office; the terminal only carries the type)
struct SaleCanceledPayload {
    QString saleId;
    QString reason;
    QString approvedBy;
    std::optional<QString> operatorUserId;
    QString canceledAt;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        io("saleId", r.saleId, wire::uuid);
        io("reason", r.reason, wire::name(200));
        // A plain uuid rule without the optional wrapper, which is why the field is a QString and
        // not an std::optional.
        io("approvedBy", r.approvedBy, wire::uuid);
        io("operatorUserId", r.operatorUserId, wire::optional(wire::uuid));
        io("canceledAt", r.canceledAt, wire::timestamp);
    }
    static std::expected<SaleCanceledPayload, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<SaleCanceledPayload>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const SaleCanceledPayload&) const = default;
};

// Validates a payload against its event type's layout and returns the form to store and push.
// An unknown type is refused with the issue "invalid_enum" at "type".
std::expected<QJsonObject, ValidationError> normalizeEventPayload(QStringView type,
                                                                  const QJsonObject& payload);

// The same check without building the stored form: what a receiver of a push needs.
std::optional<ValidationError> validateEventPayload(QStringView type, const QJsonObject& payload);

}  // namespace trelva::domain
