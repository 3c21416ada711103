#pragma once

#include <qcorotask.h>

#include <QLatin1StringView>
#include <QString>
#include <variant>

#include "domain/Enumerations.h"

namespace trelva::sales {

// ---- card terminal (TEF) -------------------------------------------------------------------

struct CardApproved {
    QString nsu;
    QString authCode;
    QString cardBrand;
    bool operator==(const CardApproved&) const = default;
};

enum class CardRefusalReason { Declined, Timeout, Cancelled, Unavailable };

// The reason as the catalogue key pdv:payment.tef.<reason> names it.
QLatin1StringView cardRefusalCode(CardRefusalReason reason);

}  // namespace trelva::sales

template <>
struct trelva::domain::EnumNames<trelva::sales::CardRefusalReason> {
    static constexpr std::array<std::string_view, 4> names{"declined", "timeout", "cancelled",
                                                           "unavailable"};
};

namespace trelva::sales {

struct CardRefused {
    CardRefusalReason reason = CardRefusalReason::Declined;
    bool operator==(const CardRefused&) const = default;
};

using CardChargeAnswer = std::variant<CardApproved, CardRefused>;

// The card terminal that charges debit and credit payments.
class CardTerminal {
public:
    virtual ~CardTerminal() = default;
    // Shown to the operator.
    virtual QString name() const = 0;
    // method: debit or credit; reference: the sale id.
    virtual QCoro::Task<CardChargeAnswer> charge(qint64 amountCents, domain::PaymentMethod method,
                                                 QString reference) = 0;
};

// ---- Pix -----------------------------------------------------------------------------------

struct PixCharge {
    QString id;  // UUID v7 from the id factory
    qint64 amountCents = 0;
    QString payload;       // what the QR code carries
    qint64 expiresAt = 0;  // ms since the epoch
    bool operator==(const PixCharge&) const = default;
};

class PixProvider {
public:
    virtual ~PixProvider() = default;
    virtual QCoro::Task<PixCharge> createCharge(qint64 amountCents) = 0;
};

}  // namespace trelva::sales
