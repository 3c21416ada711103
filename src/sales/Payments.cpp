/*
 * Does the arithmetic of a sale's payments, in whole cents and without keeping state.
 * paymentProgress adds up the entries, and both validatePayment and salePayments start from its
 * result, so a payment is accepted and a sale closed by the same sums. A candidate is checked
 * against the entries already taken; the finished list is then turned into the payments of the
 * sale record.
 */
#include "sales/Payments.h"

#include <QRegularExpression>
#include <algorithm>

#include "domain/DomainValues.h"

namespace trelva::sales {

namespace {

// An empty text becomes none, so code that tests only for presence, like the receipt's payment
// label, doesn't show a blank value.
std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    return text && !text->isEmpty() ? text : std::nullopt;
}

}  // namespace

QString paymentMethodLabelKey(PaymentMethod method) {
    return QStringLiteral("pdv:payment.methods.") + domain::enumName(method);
}

PaymentProgress paymentProgress(qint64 totalCents, const QList<PaymentEntry>& entries) {
    PaymentProgress progress;
    progress.totalCents = totalCents;
    for (const auto& entry : entries) {
        progress.paidCents += entry.amountCents;
        if (entry.method == PaymentMethod::Cash) {
            progress.cashCents += entry.amountCents;
        }
    }
    progress.remainingCents = std::max<qint64>(0, totalCents - progress.paidCents);
    const qint64 excess = std::max<qint64>(0, progress.paidCents - totalCents);
    // Change can only come out of cash. With a total of 1000, cash 700 and card 500 leave an
    // excess of 200, which is given as change; a single card entry of 1200 has no cash to cover
    // its 200 and is an invalid overpay.
    progress.invalidOverpay = excess > progress.cashCents;
    progress.changeCents = progress.invalidOverpay ? 0 : excess;
    progress.closed = totalCents > 0 && !progress.invalidOverpay &&
                      progress.paidCents - progress.changeCents == totalCents;
    return progress;
}

std::optional<QLatin1StringView> validatePayment(qint64 totalCents,
                                                 const QList<PaymentEntry>& entries,
                                                 const PaymentCandidate& candidate) {
    namespace refusals = payment_refusals;
    const auto progress = paymentProgress(totalCents, entries);
    if (progress.remainingCents == 0 && totalCents > 0) {
        return refusals::alreadyPaid;
    }
    if (candidate.amountCents <= 0 || candidate.amountCents > domain::kMaxCents) {
        return refusals::invalidAmount;
    }
    // Cash skips this check because its excess becomes change; other methods may at most reach the
    // remaining amount.
    if (candidate.method != PaymentMethod::Cash &&
        candidate.amountCents > progress.remainingCents) {
        return refusals::exceedsRemaining;
    }
    if (candidate.method == PaymentMethod::PosManual) {
        static const QRegularExpression nsuShape(QStringLiteral("^[A-Za-z0-9]{1,20}$"));
        if (!candidate.nsu || candidate.nsu->trimmed().isEmpty()) {
            return refusals::nsuRequired;
        }
        // The text is matched untrimmed, so a space before or inside the NSU refuses it.
        if (!nsuShape.match(*candidate.nsu).hasMatch()) {
            return refusals::nsuInvalid;
        }
    }
    return std::nullopt;
}

std::expected<QList<domain::Payment>, QLatin1StringView> salePayments(
    qint64 totalCents, const QList<PaymentEntry>& entries) {
    const auto progress = paymentProgress(totalCents, entries);
    if (!progress.closed) {
        return std::unexpected(sale_errors::paymentsDoNotClose);
    }
    // Runs parallel to the entries by index. For a total of 700 paid with cash 900 and then cash
    // 100, the change is 300: the last entry takes 100 and the first the other 200.
    QList<qint64> change(entries.size(), 0);
    qint64 changeLeft = progress.changeCents;
    for (auto i = entries.size() - 1; i >= 0 && changeLeft > 0; --i) {
        if (entries[i].method == PaymentMethod::Cash) {
            change[i] = std::min(entries[i].amountCents, changeLeft);
            changeLeft -= change[i];
        }
    }
    QList<domain::Payment> payments;
    payments.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        payments.append(domain::Payment{.method = entry.method,
                                        .amountCents = entry.amountCents,
                                        .changeCents = change[i],
                                        .nsu = nonEmpty(entry.nsu),
                                        .authCode = nonEmpty(entry.authCode),
                                        .cardBrand = nonEmpty(entry.cardBrand)});
    }
    return payments;
}

bool paidInCash(const QList<PaymentEntry>& entries) {
    return std::ranges::any_of(
        entries, [](const PaymentEntry& entry) { return entry.method == PaymentMethod::Cash; });
}

}  // namespace trelva::sales
