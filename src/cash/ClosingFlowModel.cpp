/*
 * Walks the operator through closing a cash session: look over the movements, count by hand
 * without seeing the expected amounts, compare, then close. start() launches two independent
 * reads, primary() moves forward and back() retreats. The expected amounts are fetched only after
 * the count is entered, by review(), which also fixes the counted amounts that rows(),
 * needsApproval() and close() then share. While m_reading, m_closing or m_approvalOpen is set,
 * primary() and back() do nothing, so one session cannot be advanced twice. The coroutines run
 * unawaited and hold guarded pointers to the model and, where they use it after resuming, to the
 * desk.
 */
#include "ClosingFlowModel.h"

#include <QLocale>

#include "cash/CashOpeningModel.h"
#include "core/Logger.h"
#include "core/Timestamp.h"
#include "domain/Formats.h"
#include "domain/SalesError.h"

namespace trelva::cash {

using domain::PaymentMethod;

namespace {

// The methods whose closing amount is counted by hand; the others close as expected.
bool countedByHand(PaymentMethod method) {
    return method == PaymentMethod::Cash || method == PaymentMethod::PosManual;
}

// Indexed by the numeric value of Step in step(), so the order here must match the enumerators;
// at() throws for a value past the end.
constexpr std::array<std::string_view, 4> kStepNames{"movements", "count", "review", "done"};

}  // namespace

ClosingFlowModel::ClosingFlowModel(QObject* parent) : QObject(parent) {}

// Connections to the previous desk are dropped before the new one is stored, otherwise both desks
// would drive this model. A null desk is accepted and simply leaves nothing connected. The sync
// line is announced as well because its pending count is read from the desk.
void ClosingFlowModel::setDesk(CashDesk* desk) {
    if (desk == m_desk) {
        return;
    }
    disconnect(m_pendingWatch);
    disconnect(m_drawerWatch);
    m_desk = desk;
    if (desk) {
        m_pendingWatch =
            connect(desk, &CashDesk::pendingCountChanged, this, &ClosingFlowModel::syncLineChanged);
        // The count step is where the drawer was kicked: its failure shows there.
        m_drawerWatch = connect(desk, &CashDesk::drawerFailed, this, [this](const QString& text) {
            if (m_step == Step::Count) {
                setErrorText(text);
            }
        });
    }
    Q_EMIT deskChanged();
    Q_EMIT syncLineChanged();
}

QString ClosingFlowModel::step() const {
    return QLatin1StringView(kStepNames.at(static_cast<std::size_t>(m_step)));
}

// Position for a progress display with five places, while Step has four names: 0 movements, 1
// count, 2 review, 3 supervisor approval, 4 done. Approval is an overlay on the review step rather
// than a step of its own, so Done is moved from 3 to 4 to make room for it.
int ClosingFlowModel::stepIndex() const {
    if (m_approvalOpen) {
        return 3;
    }
    return m_step == Step::Done ? 4 : static_cast<int>(m_step);
}

QString ClosingFlowModel::headerLine() const {
    if (!m_desk || !m_desk->session()) {
        return {};
    }
    const CashDesk::Terminal& terminal = m_desk->terminal();
    QString line = m_messages.text(QStringLiteral("pdv:closing.title"),
                                   {{QStringLiteral("terminal"), terminal.terminalName},
                                    {QStringLiteral("operator"), terminal.cashOperator.name}});
    const QString time = core::formatStoreDateTime(m_desk->session()->openedAt, terminal.timeZone);
    // An opening time that formats to nothing drops the whole suffix, so the header never ends in
    // a dangling separator.
    if (!time.isEmpty()) {
        line += QStringLiteral(" · ") + m_messages.text(QStringLiteral("pdv:closing.opened"),
                                                        {{QStringLiteral("time"), time}});
    }
    return line;
}

QString ClosingFlowModel::salesBadge() const {
    return m_summary ? m_messages.text(QStringLiteral("pdv:closing.badgeSales"),
                                       {{QStringLiteral("count"), m_summary->salesCount}})
                     : QString();
}

// Unlike the other two badges, which show a count of 0 once the summary is loaded, this one stays
// empty unless at least one sale was discounted.
QString ClosingFlowModel::discountBadge() const {
    return m_summary && m_summary->discountedSales > 0
               ? m_messages.text(QStringLiteral("pdv:closing.badgeDiscounts"),
                                 {{QStringLiteral("count"), m_summary->discountedSales}})
               : QString();
}

QString ClosingFlowModel::pendingBadge() const {
    return m_summary ? m_messages.text(QStringLiteral("pdv:closing.badgePending"),
                                       {{QStringLiteral("count"), m_summary->pendingFiscal}})
                     : QString();
}

// Stores the amount as given; the range is checked in primary() when the operator leaves the count
// step.
void ClosingFlowModel::setCashCents(qint64 cents) {
    if (cents != m_cashCents) {
        m_cashCents = cents;
        Q_EMIT handCountsChanged();
    }
}

void ClosingFlowModel::setPosManualCents(qint64 cents) {
    if (cents != m_posManualCents) {
        m_posManualCents = cents;
        Q_EMIT handCountsChanged();
    }
}

QVariantList ClosingFlowModel::rows() const {
    // The step is tested as well as m_expected because back() leaves m_expected set: on returning
    // from review to count, only the step keeps the amounts hidden.
    const bool reviewing = m_expected && (m_step == Step::Review || m_step == Step::Done);
    const qint64 limit = m_desk ? m_desk->maxCountDifferenceCents() : 0;
    QVariantList rows;
    for (const PaymentMethod method : domain::enumValues<PaymentMethod>()) {
        const QString name = domain::enumName(method);
        QVariantMap row{{QStringLiteral("method"), name},
                        {QStringLiteral("name"),
                         m_messages.text(QStringLiteral("pdv:payment.methods.") + name)},
                        {QStringLiteral("manual"), countedByHand(method)},
                        {QStringLiteral("critical"), false}};
        if (reviewing) {
            // Negative means a shortage: 9800 counted against 10000 expected gives -200.
            const qint64 difference = m_counted[method] - (*m_expected)[method];
            row.insert(QStringLiteral("counted"), domain::formatMoney(m_counted[method]));
            row.insert(QStringLiteral("expected"), domain::formatMoney((*m_expected)[method]));
            row.insert(QStringLiteral("difference"), domain::formatMoney(difference));
            // Flags one method on its own, whereas approval depends on the absolute differences
            // added up. With a limit of 500, a shortage of 300 on one method and a surplus of 300
            // on another flag neither row, yet the total of 600 needs a supervisor.
            row.insert(QStringLiteral("critical"), std::abs(difference) > limit);
        } else {
            // The blind count: nothing here may hint at what the drawer should hold.
            row.insert(QStringLiteral("counted"),
                       countedByHand(method)
                           ? QString()
                           : m_messages.text(QStringLiteral("pdv:closing.automatic")));
            row.insert(QStringLiteral("expected"),
                       m_messages.text(QStringLiteral("pdv:closing.hidden")));
            row.insert(QStringLiteral("difference"), QStringLiteral("—"));
        }
        rows.append(row);
    }
    return rows;
}

// Judges the amounts fixed by the last review(), not the fields being edited. It is false until
// expected amounts exist.
bool ClosingFlowModel::needsApproval() const {
    return m_desk && m_expected && m_desk->cash().closeNeedsApproval(*m_expected, m_counted);
}

QString ClosingFlowModel::limitLine() const {
    if (!m_desk || !m_expected) {
        return {};
    }
    const QVariantMap limit{
        {QStringLiteral("limit"), domain::formatMoney(m_desk->maxCountDifferenceCents())}};
    // Uses the same test as primary(), so the sentence shown and what the button does agree.
    return m_messages.text(needsApproval() ? QStringLiteral("pdv:closing.needsApproval")
                                           : QStringLiteral("pdv:closing.withinLimit"),
                           limit);
}

QString ClosingFlowModel::primaryLabel() const {
    switch (m_step) {
        case Step::Movements:
            return m_messages.text(QStringLiteral("pdv:closing.next"));
        case Step::Count:
            return m_messages.text(QStringLiteral("pdv:closing.count"));
        case Step::Review:
            // Depends on m_closing too, which is why setClosing() also announces a label change.
            return m_messages.text(m_closing ? QStringLiteral("pdv:closing.closing")
                                             : QStringLiteral("pdv:closing.confirm"));
        case Step::Done:
            break;
    }
    return m_messages.text(QStringLiteral("pdv:closing.done.finish"));
}

// True on the first step as well, where back() leaves the flow instead of changing step.
bool ClosingFlowModel::canGoBack() const {
    return m_step != Step::Done;
}

QString ClosingFlowModel::syncLine() const {
    const int pending = m_desk ? m_desk->pendingCount() : 0;
    return pending > 0 ? m_messages.text(QStringLiteral("pdv:closing.done.pendingSync"),
                                         {{QStringLiteral("count"), pending}})
                       : m_messages.text(QStringLiteral("pdv:closing.done.synced"));
}

void ClosingFlowModel::start() {
    if (m_started || !m_desk || !m_desk->session()) {
        return;
    }
    // Set only once a desk with a session is present, so a call made too early has no effect and a
    // later one can still load.
    m_started = true;
    loadMovements();
    loadSummary();
}

QCoro::Task<> ClosingFlowModel::loadMovements() {
    // Either object may be destroyed while the read is suspended. The guarded pointers turn null
    // in that case, and no member may be touched until they have been checked.
    const QPointer<ClosingFlowModel> self(this);
    const QPointer<CashDesk> desk(m_desk);
    QList<CashMovement> movements;
    QString failureKey;
    try {
        movements = co_await desk->cash().movements(desk->terminal().deviceId, desk->session()->id);
    } catch (const std::exception& error) {
        failureKey = domain::salesErrorMessageKey(error);
        if (desk) {
            desk->logger().error(QStringLiteral("falha ao ler as movimentações do turno"),
                                 core::reasonContext(error));
        }
    }
    if (!self || !desk) {
        co_return;
    }
    if (!failureKey.isEmpty()) {
        setErrorText(m_messages.text(failureKey));
        co_return;
    }
    // The old list is replaced only after a successful read, so a failure leaves it as it was and
    // shows a message.
    m_movements.clear();
    for (const CashMovement& movement : movements) {
        m_movements.append(
            QVariantMap{{QStringLiteral("label"),
                         movementTypeText(movement.type) + QStringLiteral(" · ") + movement.reason},
                        {QStringLiteral("amount"), domain::formatMoney(movement.amountCents)}});
    }
    Q_EMIT movementsChanged();
}

QCoro::Task<> ClosingFlowModel::loadSummary() {
    const QPointer<ClosingFlowModel> self(this);
    const QPointer<CashDesk> desk(m_desk);
    std::optional<CashSummary> summary;
    try {
        summary = co_await desk->cash().summary(desk->terminal().deviceId, desk->session()->id);
    } catch (const std::exception& error) {
        // The badges stay away; the count goes on without them.
        if (desk) {
            desk->logger().warn(QStringLiteral("falha ao ler o resumo do turno"),
                                core::reasonContext(error));
        }
    }
    if (!self || !desk || !summary) {
        co_return;
    }
    m_summary = summary;
    Q_EMIT summaryChanged();
}

QString ClosingFlowModel::movementTypeText(domain::CashMovementType type) const {
    return m_messages.text(type == domain::CashMovementType::Withdrawal
                               ? QStringLiteral("pdv:closing.withdrawal")
                               : QStringLiteral("pdv:closing.supply"));
}

void ClosingFlowModel::primary() {
    if (m_closing || m_approvalOpen || m_reading || !m_desk || !m_desk->session()) {
        return;
    }
    switch (m_step) {
        case Step::Movements:
            setErrorText({});
            setStep(Step::Count);
            // Kicked once per model: going back to the movements and forward again does not open
            // the drawer a second time. The step is changed and the error cleared first, because
            // the drawer failure handler shows its text only in the count step and that text must
            // not be wiped afterwards.
            if (!m_drawerKicked) {
                m_drawerKicked = true;
                m_desk->openDrawer();
            }
            Q_EMIT focusRequested(QStringLiteral("cash"));
            return;
        case Step::Count:
            // Zero and kMaxAmountCents itself are both accepted; an amount outside that range
            // keeps the operator on the count step.
            if (m_cashCents < 0 || m_cashCents > kMaxAmountCents || m_posManualCents < 0 ||
                m_posManualCents > kMaxAmountCents) {
                setErrorText(m_messages.text(QStringLiteral("pdv:closing.invalidAmount")));
                return;
            }
            review();
            return;
        case Step::Review:
            if (needsApproval()) {
                setApprovalOpen(true);
            } else {
                close(std::nullopt);
            }
            return;
        case Step::Done:
            // The session is released only when the operator finishes, since headerLine() still
            // reads it on the done step. It is cleared before finished() is emitted, so listeners
            // already find the desk without a session.
            m_desk->setSession(std::nullopt);
            Q_EMIT finished();
            return;
    }
}

QCoro::Task<> ClosingFlowModel::review() {
    const QPointer<ClosingFlowModel> self(this);
    const QPointer<CashDesk> desk(m_desk);
    // A QCoro task runs at once up to its first suspension, so this flag is set before primary()
    // returns and a second press cannot start another read.
    m_reading = true;
    std::optional<MethodMap> expected;
    QString failureKey;
    try {
        expected = co_await desk->cash().expected(desk->terminal().deviceId, desk->session()->id);
    } catch (const std::exception& error) {
        failureKey = domain::salesErrorMessageKey(error);
        if (desk) {
            desk->logger().error(QStringLiteral("falha ao calcular o esperado do caixa"),
                                 core::reasonContext(error));
        }
    }
    if (!self || !desk) {
        co_return;
    }
    m_reading = false;
    // The step stays at count, so pressing the primary button again repeats the read.
    if (!expected) {
        setErrorText(m_messages.text(failureKey));
        co_return;
    }
    m_expected = expected;
    // Only the two hand counts are supplied; the other methods take their expected amount and so
    // show no difference. With 10000 cash and 5000 on an automatic method expected, a hand count
    // of 9800 yields 9800 and 5000, leaving -200 on cash alone.
    m_counted = completeCount(
        {{PaymentMethod::Cash, m_cashCents}, {PaymentMethod::PosManual, m_posManualCents}},
        *expected);
    setErrorText({});
    setStep(Step::Review);
}

void ClosingFlowModel::back() {
    if (m_closing || m_approvalOpen || m_reading) {
        return;
    }
    switch (m_step) {
        case Step::Movements:
            Q_EMIT left();
            return;
        case Step::Count:
            setErrorText({});
            setStep(Step::Movements);
            return;
        case Step::Review:
            setErrorText({});
            setStep(Step::Count);
            Q_EMIT focusRequested(QStringLiteral("cash"));
            return;
        case Step::Done:
            return;
    }
}

// Ignored unless the approval is open and no close is running. The user id goes into the close
// request, while the name is kept here for the printed report.
void ClosingFlowModel::approve(const QString& userId, const QString& name) {
    if (m_approvalOpen && !m_closing) {
        m_approverName = name;
        close(userId);
    }
}

void ClosingFlowModel::cancelApproval() {
    if (!m_closing) {
        setApprovalOpen(false);
    }
}

QCoro::Task<> ClosingFlowModel::close(std::optional<QString> approvedBy) {
    if (m_closing) {
        co_return;
    }
    const QPointer<ClosingFlowModel> self(this);
    const QPointer<CashDesk> desk(m_desk);
    // Must be read before approvedBy is moved into the request below.
    const bool approved = approvedBy.has_value();
    CloseRequest request{.deviceId = desk->terminal().deviceId,
                         .cashSessionId = desk->session()->id,
                         .counted = m_counted,
                         .operatorUserId = desk->terminal().cashOperator.userId,
                         .approvedBy = std::move(approvedBy)};
    // Set before the first suspension, so a repeated approval, a cancel or a step back is refused
    // while the write runs.
    setClosing(true);
    desk->beginWrite();
    QString failureKey;
    try {
        co_await desk->cash().close(std::move(request));
    } catch (const std::exception& error) {
        failureKey = domain::salesErrorMessageKey(error);
        if (desk) {
            desk->logger().error(QStringLiteral("falha ao fechar o caixa"),
                                 core::reasonContext(error));
        }
    }
    // Balances beginWrite() after success and failure alike, and even when the model itself has
    // gone, which is why it comes before the check on self.
    if (desk) {
        desk->endWrite();
    }
    if (!self || !desk) {
        co_return;
    }
    setClosing(false);
    // Closed on failure too: the flow returns to the review step, and a new attempt that needs
    // approval has to ask for it again.
    setApprovalOpen(false);
    if (!failureKey.isEmpty()) {
        setErrorText(m_messages.text(failureKey));
        co_return;
    }
    setErrorText({});
    setStep(Step::Done);
    // A name can remain from an approved attempt that failed. If the operator then recounts within
    // the limit and closes without approval, it must not appear on the report.
    if (!approved) {
        m_approverName.clear();
    }
    // Comes after the move to Done because canPrintReport() refuses any other step.
    printReport();
}

bool ClosingFlowModel::canPrintReport() const {
    return m_step == Step::Done && m_desk && m_desk->canPrintReports();
}

// Serves both the automatic print after closing and later requests; a call made while a print is
// running is dropped.
void ClosingFlowModel::printReport() {
    if (canPrintReport() && !m_printingReport) {
        printClosingReport();
    }
}

QCoro::Task<> ClosingFlowModel::printClosingReport() {
    const QPointer<ClosingFlowModel> self(this);
    // Marks printing as under way before the await, which is what printReport() checks; the
    // outcome below clears the mark whether or not the print failed.
    setReportNote(m_messages.text(QStringLiteral("pdv:cashReport.printing")), true, false);
    const CashDesk::PrintOutcome outcome =
        co_await m_desk->printReport(CashReportKind::Closing, m_approverName);
    if (self) {
        setReportNote(outcome.notice, false, outcome.failed);
    }
}

void ClosingFlowModel::setReportNote(const QString& note, bool printing, bool failed) {
    if (note != m_reportNote || printing != m_printingReport || failed != m_reportFailed) {
        m_reportNote = note;
        m_printingReport = printing;
        m_reportFailed = failed;
        Q_EMIT reportNoteChanged();
    }
}

void ClosingFlowModel::setStep(Step step) {
    if (step != m_step) {
        m_step = step;
        Q_EMIT stepChanged();
        // rows() switches between hidden and revealed amounts according to the step, so the two
        // changes are announced together.
        Q_EMIT rowsChanged();
        Q_EMIT primaryLabelChanged();
    }
}

void ClosingFlowModel::setApprovalOpen(bool open) {
    if (open != m_approvalOpen) {
        m_approvalOpen = open;
        // The step name stays the same, but stepIndex() moves between 2 and 3 with this flag.
        Q_EMIT stepChanged();
    }
}

void ClosingFlowModel::setClosing(bool closing) {
    if (closing != m_closing) {
        m_closing = closing;
        Q_EMIT closingChanged();
        Q_EMIT primaryLabelChanged();
    }
}

void ClosingFlowModel::setErrorText(const QString& text) {
    if (text != m_errorText) {
        m_errorText = text;
        Q_EMIT errorTextChanged();
    }
}

}  // namespace trelva::cash
