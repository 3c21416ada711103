#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <expected>
#include <optional>

#include "domain/Enumerations.h"
#include "domain/EventPayloads.h"
#include "sales/SaleError.h"

namespace trelva::sales {

using domain::PaymentMethod;

// The six methods in their fixed order: the order of the payment screen's buttons and keys 1-6.
inline constexpr auto kPaymentMethods = domain::enumValues<PaymentMethod>();

// The catalogue key of a method's label: "pdv:payment.methods.cash" ("Dinheiro").
QString paymentMethodLabelKey(PaymentMethod method);

// One payment taken on the payment screen, in memory only.
struct PaymentEntry {
    QString entryId = {};  // random UUID v4
    PaymentMethod method = PaymentMethod::Cash;
    qint64 amountCents = 0;
    std::optional<QString> nsu = {};  // typed for pos_manual, from the card terminal otherwise
    std::optional<QString> authCode = {};
    std::optional<QString> cardBrand = {};
};

// How far the entries cover the sale total. Only cash may pay more than what is left; the
// excess is change.
struct PaymentProgress {
    qint64 totalCents = 0;
    qint64 paidCents = 0;
    qint64 cashCents = 0;
    qint64 remainingCents = 0;
    bool invalidOverpay = false;  // the excess is larger than the cash given
    qint64 changeCents = 0;
    bool closed = false;

    bool operator==(const PaymentProgress&) const = default;
};

PaymentProgress paymentProgress(qint64 totalCents, const QList<PaymentEntry>& entries);

// Whether any of the entries is cash: such a sale opens the drawer as it completes.
bool paidInCash(const QList<PaymentEntry>& entries);

// A payment about to be added.
struct PaymentCandidate {
    PaymentMethod method = PaymentMethod::Cash;
    qint64 amountCents = 0;
    std::optional<QString> nsu = {};  // none when the typed NSU is blank
};

namespace payment_refusals {
inline constexpr QLatin1StringView alreadyPaid{"already_paid"};
inline constexpr QLatin1StringView invalidAmount{"invalid_amount"};
inline constexpr QLatin1StringView exceedsRemaining{"exceeds_remaining"};
inline constexpr QLatin1StringView nsuRequired{"nsu_required"};
inline constexpr QLatin1StringView nsuInvalid{"nsu_invalid"};
}  // namespace payment_refusals

// None when acceptable, else the reason code of the first rule that fails.
std::optional<QLatin1StringView> validatePayment(qint64 totalCents,
                                                 const QList<PaymentEntry>& entries,
                                                 const PaymentCandidate& candidate);

// The sale record's payments, in the order taken, with the change given back attributed to the
// cash entries from the last one backwards. Refused with sale_errors::paymentsDoNotClose when the
// entries do not close the total.
std::expected<QList<domain::Payment>, QLatin1StringView> salePayments(
    qint64 totalCents, const QList<PaymentEntry>& entries);

}  // namespace trelva::sales
