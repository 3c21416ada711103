/*
 * Drives the payment step of a sale: payments are collected until they close the total, then the
 * sale is handed over to be stored. addPayment validates the entry and either records it at once
 * or goes through the card terminal or a Pix charge; record is where each of these paths ends.
 * finalize checks the CPF and the balance and starts store. The waiting work runs in detached
 * coroutines, which compare m_showing (and, for Pix, m_pixRequest) after resuming, so that a late
 * answer does not touch a newer sale. Amounts are in centavos, and progress is worked out afresh
 * from the cart and m_entries.
 */
#include "PaymentScreenModel.h"

#include <QPointer>
#include <algorithm>

#include "core/Clock.h"
#include "core/Detach.h"
#include "core/IdFactory.h"
#include "core/Logger.h"
#include "domain/EventPayloads.h"
#include "domain/Formats.h"
#include "domain/SalesError.h"
#include "sales/SaleError.h"

namespace trelva::sales {

namespace {

// The sale record holds at most this many payments; an 11th is refused before any device is
// asked to charge it.
constexpr qsizetype kMaxPayments = domain::SaleCompletedPayload::kMaxPayments;

}  // namespace

QString paymentRefusalText(const core::MessageCatalog& messages, QLatin1StringView reason) {
    namespace r = payment_refusals;
    // A reason not listed here falls back to the message about the amount.
    const char* key = reason == r::alreadyPaid        ? "alreadyPaid"
                      : reason == r::exceedsRemaining ? "exceeds"
                      : reason == r::nsuRequired      ? "nsuRequired"
                      : reason == r::nsuInvalid       ? "nsuInvalid"
                                                      : "amount";
    return messages.text(QStringLiteral("pdv:payment.errors.") + QLatin1String(key));
}

PaymentScreenModel::PaymentScreenModel(PaymentScreenServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

PaymentScreenModel::~PaymentScreenModel() {
    // The pending tick captures this, so it must be cancelled before the object goes away.
    stopPixTick();
}

QString PaymentScreenModel::text(const QString& key, const QVariantMap& values) const {
    return m_messages.text(key, values);
}

void PaymentScreenModel::start(FinalizeRequest sale) {
    // Coroutines still waiting from an earlier sale hold the old number and drop their result when
    // they resume.
    ++m_showing;
    m_sale = std::move(sale);
    // m_entries is the working list; the request gets its payments only in finalize, on a copy.
    m_sale.payments.clear();
    m_entries.clear();
    m_nsuText.clear();
    m_errorText.clear();
    m_busy = Busy::None;
    m_creatingPix = false;
    stopPixTick();
    m_pix.reset();
    m_cpfText =
        m_sale.cart.customerCpf ? domain::maskCpfInput(*m_sale.cart.customerCpf) : QString();
    m_cpfInvalid = false;
    m_method = PaymentMethod::Cash;
    // Nothing is paid yet, so the whole total is proposed.
    m_amountCents = totalCents();
    // Signals go out only after every field is set, so a handler that reads several properties
    // does not meet a mix of the old sale and the new one.
    Q_EMIT methodChanged();
    Q_EMIT amountChanged();
    Q_EMIT nsuTextChanged();
    Q_EMIT errorTextChanged();
    Q_EMIT stateChanged();
    Q_EMIT pixTimeChanged();
    Q_EMIT progressChanged();
    Q_EMIT cpfChanged();
    Q_EMIT connectivityChanged();
    Q_EMIT focusRequested(QStringLiteral("method"));
}

// ---- state ---------------------------------------------------------------------------------

qint64 PaymentScreenModel::totalCents() const {
    return cartTotals(m_sale.cart).totalCents;
}

PaymentProgress PaymentScreenModel::progress() const {
    return paymentProgress(totalCents(), m_entries);
}

void PaymentScreenModel::setAmountCents(qint64 cents) {
    if (cents == m_amountCents)
        return;
    m_amountCents = cents;
    Q_EMIT amountChanged();
    Q_EMIT progressChanged();  // the change preview follows the amount
}

void PaymentScreenModel::setNsuText(const QString& text) {
    if (text == m_nsuText)
        return;
    m_nsuText = text;
    Q_EMIT nsuTextChanged();
}

void PaymentScreenModel::setError(const QString& text) {
    if (text == m_errorText)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void PaymentScreenModel::setBusy(Busy busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT stateChanged();
}

void PaymentScreenModel::setMethod(PaymentMethod method) {
    // Told even when the method is the same, unlike the setters for amount, NSU and error.
    m_method = method;
    Q_EMIT methodChanged();
}

QStringList PaymentScreenModel::methodLabels() const {
    QStringList labels;
    for (const PaymentMethod method : kPaymentMethods)
        labels.append(text(paymentMethodLabelKey(method)));
    return labels;
}

int PaymentScreenModel::methodIndex() const {
    // The index follows the order of kPaymentMethods, the same order as methodLabels, so the two
    // must be read together. A method missing from that list would give its size, one past the
    // last label.
    return static_cast<int>(std::ranges::find(kPaymentMethods, m_method) - kPaymentMethods.begin());
}

QString PaymentScreenModel::busy() const {
    switch (m_busy) {
        case Busy::Tef:
            return QStringLiteral("tef");
        case Busy::Save:
            return QStringLiteral("save");
        case Busy::None:
            break;
    }
    return {};
}

QString PaymentScreenModel::addLabel() const {
    return text(m_busy == Busy::Tef ? QStringLiteral("pdv:payment.adding")
                                    : QStringLiteral("pdv:payment.add"));
}

QString PaymentScreenModel::finalizeLabel() const {
    return text(m_busy == Busy::Save ? QStringLiteral("pdv:payment.finalizing")
                                     : QStringLiteral("pdv:payment.finalize"));
}

QString PaymentScreenModel::tefWaitingText() const {
    if (m_busy != Busy::Tef)
        return {};
    return text(QStringLiteral("pdv:payment.tef.waiting"),
                {{QStringLiteral("name"), m_services.cardTerminal.name()}});
}

QString PaymentScreenModel::tefLabel() const {
    return text(QStringLiteral("pdv:payment.tefLabel"),
                {{QStringLiteral("name"), m_services.cardTerminal.name()}});
}

QString PaymentScreenModel::changePreview() const {
    const PaymentProgress now = progress();
    // Only cash can exceed what is left. With 3000 remaining and 5000 typed, the preview shows the
    // money text for 2000; once the recorded payments already give change, there is nothing to
    // preview.
    if (m_method != PaymentMethod::Cash || now.changeCents != 0 ||
        m_amountCents <= now.remainingCents)
        return {};
    return text(
        QStringLiteral("pdv:payment.changePreview"),
        {{QStringLiteral("amount"), domain::formatMoney(m_amountCents - now.remainingCents)}});
}

// ---- summary -------------------------------------------------------------------------------

QString PaymentScreenModel::totalText() const {
    return domain::formatMoney(totalCents());
}

QString PaymentScreenModel::entryLabel(const PaymentEntry& entry) const {
    QString label = text(paymentMethodLabelKey(entry.method));
    if (entry.nsu && !entry.nsu->isEmpty())
        label += QStringLiteral(" · ") +
                 text(QStringLiteral("pdv:payment.nsu"), {{QStringLiteral("nsu"), *entry.nsu}});
    return label;
}

QVariantList PaymentScreenModel::entryRows() const {
    QVariantList rows;
    for (const PaymentEntry& entry : m_entries) {
        rows.append(
            QVariantMap{{QStringLiteral("label"), entryLabel(entry)},
                        {QStringLiteral("amount"), domain::formatMoney(entry.amountCents)}});
    }
    return rows;
}

QString PaymentScreenModel::changeText() const {
    return domain::formatMoney(progress().changeCents);
}

QString PaymentScreenModel::remainingText() const {
    return domain::formatMoney(progress().remainingCents);
}

void PaymentScreenModel::setCpfText(const QString& typed) {
    m_cpfText = domain::maskCpfInput(typed);
    // The mark is lifted on the first edit and not set again until finalize parses the text.
    m_cpfInvalid = false;
    // Always told, so that the field shows the masked text even when it did not change.
    Q_EMIT cpfChanged();
}

bool PaymentScreenModel::fiscalNormal() const {
    return m_services.fiscalMode() == domain::FiscalMode::Normal;
}

QString PaymentScreenModel::fiscalText() const {
    return text(fiscalNormal() ? QStringLiteral("pdv:payment.nfceNormal")
                               : QStringLiteral("pdv:payment.nfceContingency"));
}

// ---- methods and payments ------------------------------------------------------------------

void PaymentScreenModel::selectMethod(int index) {
    if (!idle() || index < 0 || index >= static_cast<int>(kPaymentMethods.size()))
        return;
    setMethod(kPaymentMethods[static_cast<std::size_t>(index)]);
    setError({});
    setAmountCents(progress().remainingCents);
    // setAmountCents stays silent when the amount is unchanged, yet the change preview also
    // depends on the method, so this is told in either case.
    Q_EMIT progressChanged();
    Q_EMIT focusRequested(QStringLiteral("amount"));
}

bool PaymentScreenModel::methodKey(const QString& typed) {
    // Accepts exactly one digit from 1 to the number of methods: "3" selects index 2. The upper
    // bound is built as a single character, so it holds for up to nine methods.
    if (typed.size() != 1 || typed.at(0) < QLatin1Char('1') ||
        typed.at(0) > QLatin1Char('0' + static_cast<char>(kPaymentMethods.size())))
        return false;
    // The key counts as handled even when selectMethod ignores it because the screen is not idle.
    selectMethod(typed.at(0).digitValue() - 1);
    return true;
}

void PaymentScreenModel::addPayment() {
    if (!idle())
        return;
    setError({});
    const QString nsu = m_nsuText.trimmed();
    // An NSU of blanks counts as none, so validation sees a missing number and not an empty one.
    const PaymentCandidate candidate{.method = m_method,
                                     .amountCents = m_amountCents,
                                     .nsu = nsu.isEmpty() ? std::nullopt : std::optional(nsu)};
    // Validation and the limit below come before any device is asked, so a refused payment is not
    // charged.
    if (const auto reason = validatePayment(totalCents(), m_entries, candidate)) {
        setError(paymentRefusalText(m_messages, *reason));
        return;
    }
    if (m_entries.size() >= kMaxPayments) {
        setError(text(QStringLiteral("pdv:payment.errors.tooMany"),
                      {{QStringLiteral("max"), kMaxPayments}}));
        return;
    }
    switch (m_method) {
        case PaymentMethod::Debit:
        case PaymentMethod::Credit:
            // The candidate goes by value into the coroutine, which outlives this call; later
            // edits to the fields do not change what is being charged.
            core::detach(chargeCard(candidate));
            return;
        case PaymentMethod::Pix:
            // Checked before a charge is requested, so the operator gets the offline message
            // without waiting.
            if (!m_services.cloudReachable()) {
                setError(text(QStringLiteral("pdv:payment.pix.offline")));
                return;
            }
            core::detach(createPixCharge(candidate.amountCents));
            return;
        case PaymentMethod::Cash:
        case PaymentMethod::Voucher:
            // An NSU left in the field is not carried over for these methods.
            record({.method = m_method, .amountCents = candidate.amountCents});
            return;
        case PaymentMethod::PosManual:
            record(
                {.method = m_method, .amountCents = candidate.amountCents, .nsu = candidate.nsu});
            return;
    }
}

QCoro::Task<> PaymentScreenModel::chargeCard(PaymentCandidate candidate) {
    // Both are taken before the first suspension, because afterwards the screen may be gone or
    // showing another sale.
    const QPointer<PaymentScreenModel> self(this);
    const quint64 showing = m_showing;
    core::Logger& logger = m_services.logger;  // outlives the screen
    setBusy(Busy::Tef);
    std::optional<CardChargeAnswer> answer;
    // An exception is logged and leaves answer empty, so it joins the ordinary refusal path below.
    try {
        answer = co_await m_services.cardTerminal.charge(candidate.amountCents, candidate.method,
                                                         m_sale.saleId);
    } catch (const std::exception& error) {
        logger.error(QStringLiteral("falha na maquininha"), core::reasonContext(error));
    }
    // self is tested first: on a destroyed screen m_showing must not be read. From here on members
    // may be used again.
    if (!self || showing != m_showing)
        co_return;
    setBusy(Busy::None);
    // A terminal that failed outright is as good as unavailable to the operator.
    const CardChargeAnswer settled =
        answer.value_or(CardRefused{.reason = CardRefusalReason::Unavailable});
    if (const auto* approved = std::get_if<CardApproved>(&settled)) {
        record({.method = candidate.method,
                .amountCents = candidate.amountCents,
                .nsu = approved->nsu,
                .authCode = approved->authCode,
                .cardBrand = approved->cardBrand});
        co_return;
    }
    // Approval returned above and the variant has just two alternatives, so this get cannot throw.
    const auto reason = std::get<CardRefused>(settled).reason;
    setError(text(QStringLiteral("pdv:payment.tef.") + QString(cardRefusalCode(reason))));
    Q_EMIT focusRequested(QStringLiteral("amount"));
}

QCoro::Task<> PaymentScreenModel::createPixCharge(qint64 amountCents) {
    const QPointer<PaymentScreenModel> self(this);
    const quint64 showing = m_showing;
    core::Logger& logger = m_services.logger;  // outlives the screen
    // Tells requests of the same sale apart. If request 1 is abandoned, escape raises the counter
    // to 2 and the next request becomes 3; a late answer to 1 no longer matches, although
    // m_showing is the same.
    const quint64 request = ++m_pixRequest;
    // Not idle meanwhile, so that a second Enter cannot ask for a second charge.
    m_creatingPix = true;
    Q_EMIT stateChanged();
    std::optional<PixCharge> charge;
    try {
        charge = co_await m_services.pixProvider.createCharge(amountCents);
    } catch (const std::exception& error) {
        logger.error(QStringLiteral("falha ao criar a cobrança Pix"), core::reasonContext(error));
    }
    if (!self || showing != m_showing || request != m_pixRequest)
        co_return;
    m_creatingPix = false;
    // No charge means that creating it threw; showPix is skipped, so the cleared flag has to be
    // announced here.
    if (!charge) {
        Q_EMIT stateChanged();
        setError(text(QStringLiteral("pdv:payment.pix.offline")));
        co_return;
    }
    // showPix emits stateChanged, which also announces that m_creatingPix was cleared.
    showPix(std::move(charge));
    Q_EMIT focusRequested(QStringLiteral("pixConfirm"));
}

void PaymentScreenModel::record(PaymentEntry entry) {
    // The id is assigned here, so callers leave it out.
    entry.entryId = core::uuidV4();
    m_entries.append(std::move(entry));
    setNsuText({});
    setError({});
    setMethod(PaymentMethod::Cash);
    // Must follow the append, since progress reads m_entries: on a total of 10000, a payment of
    // 4000 leaves 6000 proposed for the next one. The field is written directly because both
    // signals are needed even if the number happens to be the same.
    m_amountCents = progress().remainingCents;
    Q_EMIT amountChanged();
    Q_EMIT progressChanged();
    Q_EMIT focusRequested(QStringLiteral("method"));
}

void PaymentScreenModel::removeLast() {
    if (!idle() || m_entries.isEmpty())
        return;
    m_entries.removeLast();
    // The proposed amount grows back by what the removed entry had covered.
    m_amountCents = progress().remainingCents;
    Q_EMIT amountChanged();
    Q_EMIT progressChanged();
}

// ---- Pix -----------------------------------------------------------------------------------

void PaymentScreenModel::showPix(std::optional<PixCharge> charge) {
    // The old tick is cancelled before the charge changes, so at most one timer is pending.
    // Passing none closes the panel and arms nothing.
    stopPixTick();
    m_pix = std::move(charge);
    if (m_pix)
        armPixTick();
    Q_EMIT stateChanged();
    Q_EMIT pixTimeChanged();
}

void PaymentScreenModel::armPixTick() {
    m_pixTick = m_services.timers.start(kPixTickMs, [this] {
        // This timer has fired, so its handle is forgotten before anything else; otherwise
        // stopPixTick could cancel a handle that is no longer pending, or arming again would start
        // from a stale one.
        m_pixTick.reset();
        Q_EMIT pixTimeChanged();
        // Once expired nothing on the panel changes any more.
        if (!pixExpired())
            armPixTick();
    });
}

void PaymentScreenModel::stopPixTick() {
    // Does nothing when no tick is pending, so start, showPix and the destructor can call it
    // freely.
    if (m_pixTick) {
        m_services.timers.cancel(*m_pixTick);
        m_pixTick.reset();
    }
}

bool PaymentScreenModel::pixExpired() const {
    // The charge counts as expired from the very millisecond of expiresAt. Without a charge the
    // answer is false, so callers test m_pix themselves.
    return m_pix && m_pix->expiresAt - m_services.clock.nowMs() <= 0;
}

QString PaymentScreenModel::pixTimeLeft() const {
    if (!m_pix)
        return {};
    const qint64 leftMs = std::max<qint64>(0, m_pix->expiresAt - m_services.clock.nowMs());
    // Rounded up, so that "00:00" appears only once the charge has expired: 1 ms left shows
    // "00:01", and 61001 ms become 62 seconds, "01:02".
    const qint64 seconds = (leftMs + 999) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString PaymentScreenModel::pixStatus() const {
    if (!m_pix)
        return {};
    if (pixExpired())
        return text(QStringLiteral("pdv:payment.pix.expired"));
    return text(QStringLiteral("pdv:payment.pix.waiting"),
                {{QStringLiteral("time"), pixTimeLeft()}});
}

void PaymentScreenModel::confirmPix() {
    // An expired charge cannot be confirmed; it stays on the panel until it is cancelled or the
    // screen starts again.
    if (!m_pix || pixExpired())
        return;
    // Read before showPix drops the charge. The amount is that of the charge, not of the input
    // field.
    const qint64 amountCents = m_pix->amountCents;
    showPix(std::nullopt);
    record({.method = PaymentMethod::Pix, .amountCents = amountCents});
}

void PaymentScreenModel::cancelPix() {
    if (!m_pix)
        return;
    // No payment was recorded for this charge, so m_entries needs no change.
    showPix(std::nullopt);
    setError({});
    Q_EMIT focusRequested(QStringLiteral("amount"));
}

// ---- finalizing and leaving ----------------------------------------------------------------

void PaymentScreenModel::finalize() {
    // An open or still pending Pix charge blocks finalizing, because its amount is not among the
    // entries yet.
    if (m_busy != Busy::None || m_pix || m_creatingPix)
        return;
    // The outer result says whether the text is acceptable; the cpf inside may be none, which
    // passes and clears the one on the cart.
    const auto cpf = parseCustomerCpf(m_cpfText);
    if (!cpf) {
        m_cpfInvalid = true;
        Q_EMIT cpfChanged();
        return;
    }
    if (m_cpfInvalid) {
        m_cpfInvalid = false;
        Q_EMIT cpfChanged();
    }
    // Comes after the CPF check, so a wrong CPF is reported first when both are amiss.
    if (!progress().closed) {
        setError(text(QStringLiteral("pdv:payment.errors.notClosed")));
        return;
    }
    setError({});
    // The cart keeps the CPF even if the operator goes back after a failure.
    m_sale.cart = setCustomerCpf(m_sale.cart, cpf->cpf);
    Q_EMIT cartChanged();
    // Payments are put on a copy, so m_sale keeps an empty list and another attempt takes the
    // entries as they are then.
    FinalizeRequest request = m_sale;
    request.payments = m_entries;
    core::detach(store(std::move(request)));
}

QCoro::Task<> PaymentScreenModel::store(FinalizeRequest request) {
    const QPointer<PaymentScreenModel> self(this);
    const quint64 showing = m_showing;
    core::Logger& logger = m_services.logger;  // outlives the screen
    setBusy(Busy::Save);
    // Ends up set on success, with failure empty; after a caught exception it is none and failure
    // holds a message key.
    std::optional<QString> completed;
    QString failure;
    try {
        const FinalizeResult result = co_await m_services.sales.finalize(std::move(request));
        completed = result.saleId;
    } catch (const domain::SalesError& error) {
        // A missing discount approval has its own text on this screen, while other sale errors use
        // their shared key. These refusals are logged as warnings, the exceptions caught below as
        // errors.
        failure = error.code() == sale_errors::discountApprovalRequired
                      ? QStringLiteral("pdv:payment.errors.discountApproval")
                      : domain::salesErrorMessageKey(error);
        logger.warn(QStringLiteral("venda recusada"), core::reasonContext(error));
    } catch (const std::exception& error) {
        logger.error(QStringLiteral("falha ao concluir a venda"), core::reasonContext(error));
        failure = QStringLiteral("pdv:payment.errors.failed");
    }
    if (!self || showing != m_showing)
        co_return;
    if (completed) {
        // Busy until the owner replaces the screen.
        Q_EMIT saleCompleted(*completed);
        co_return;
    }
    // After a failure the entries and the CPF remain, so the operator can correct the sale or try
    // again.
    setBusy(Busy::None);
    setError(text(failure));
}

void PaymentScreenModel::goBack() {
    // Leaving is refused while the terminal or the saving is at work.
    if (m_busy != Busy::None)
        return;
    Q_EMIT backRequested();
}

void PaymentScreenModel::escape() {
    // Steps back one layer at a time: an open Pix panel first, then a charge still being created,
    // and only then the screen itself.
    if (m_pix) {
        cancelPix();
        return;
    }
    if (m_creatingPix) {
        // The charge never shows: nobody can pay it.
        ++m_pixRequest;
        // Cleared here because the abandoned coroutine returns before reaching its own reset.
        m_creatingPix = false;
        Q_EMIT stateChanged();
        Q_EMIT focusRequested(QStringLiteral("amount"));
        return;
    }
    goBack();
}

void PaymentScreenModel::functionKey(const QString& id) {
    if (id == QLatin1String("pay"))
        finalize();
    // Every other function key is swallowed here and does nothing.
}

}  // namespace trelva::sales
