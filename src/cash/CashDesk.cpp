/*
 * Holds the open cash session for the screens, counts running writes, and drives the drawer and
 * the report printer. Device work runs in coroutines that may outlast the desk, so after a wait
 * they use only locals and longer-lived services, or check a QPointer first. Device failures come
 * back as message texts, through signals or a PrintOutcome, not as exceptions.
 */
#include "CashDesk.h"

#include <QPointer>

#include "cash/CashDrawer.h"
#include "cash/CashReportPrinter.h"
#include "cash/CashSessionService.h"
#include "core/Detach.h"
#include "core/Logger.h"
#include "core/MessageCatalog.h"
#include "sync/SettingsStore.h"
#include "sync/SyncEngine.h"

namespace trelva::cash {

CashDesk::CashDesk(Services services, Terminal terminal, QObject* parent)
    : QObject(parent), m_services(services), m_terminal(std::move(terminal)) {
    // Relayed on any sync snapshot change, so the signal can come with the count unchanged.
    connect(&m_services.sync, &sync::SyncEngine::snapshotChanged, this,
            &CashDesk::pendingCountChanged);
}

// Read from the settings at each call, so a changed limit applies from the next read.
qint64 CashDesk::withdrawalAlertCents() const {
    return m_services.settings.values().cash.withdrawalAlertCents;
}

qint64 CashDesk::maxCountDifferenceCents() const {
    return m_services.settings.values().cash.maxCountDifferenceCents;
}

int CashDesk::pendingCount() const {
    return m_services.sync.snapshot().pending;
}

void CashDesk::setSession(std::optional<CashSession> session) {
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

void CashDesk::beginWrite() {
    // Writes may overlap, and only the first and the last change busy: with two of them the count
    // goes 0, 1, 2, 1, 0 and the signal comes at the first and the last step.
    if (++m_writes == 1) {
        Q_EMIT busyChanged();
    }
}

void CashDesk::endWrite() {
    // An end without a matching begin is ignored, so the count cannot go below zero.
    if (m_writes > 0 && --m_writes == 0) {
        Q_EMIT busyChanged();
    }
}

namespace {

QString printerFailureText(const QString& code) {
    return core::MessageCatalog::loadBuiltIn().text(QStringLiteral("pdv:printer.error.") + code);
}

// Kicks the drawer; the drawer outlives the desk, the desk is checked after the wait.
QCoro::Task<> kickDrawer(QPointer<CashDesk> desk, CashDrawer* drawer) {
    // Set beforehand so that a throw, swallowed below, is reported as a write failure; a normal
    // return overwrites it, with none for success.
    std::optional<QString> failure = QStringLiteral("printer_write_failed");
    try {
        failure = co_await drawer->open();
    } catch (const std::exception&) {
    }
    if (desk && failure) {
        desk->logger().warn(QStringLiteral("gaveta não abriu"),
                            QJsonObject{{QStringLiteral("reason"), *failure}});
        Q_EMIT desk->drawerFailed(printerFailureText(*failure));
    }
}

QCoro::Task<> printPartial(QPointer<CashDesk> desk) {
    // The desk is not checked here, as the task starts running within printPartialReading's own
    // call; it is checked after the wait.
    const CashDesk::PrintOutcome outcome = co_await desk->printReport(CashReportKind::Partial);
    if (desk) {
        Q_EMIT desk->partialReadingPrinted(outcome.notice, outcome.failed);
    }
}

}  // namespace

void CashDesk::openDrawer() {
    // A till without a drawer does nothing and reports no failure.
    if (m_devices.drawer) {
        core::detach(kickDrawer(QPointer<CashDesk>(this), m_devices.drawer));
    }
}

QCoro::Task<CashDesk::PrintOutcome> CashDesk::printReport(CashReportKind kind,
                                                          QString closeApproverName) {
    const auto messages = core::MessageCatalog::loadBuiltIn();
    // A missing printer and a missing session give the same notice.
    if (!m_devices.reports || !m_session) {
        co_return PrintOutcome{
            messages.text(QStringLiteral("pdv:printer.error.printer_unreachable")), true};
    }
    // Services outlive every desk: only they and locals are used past a wait, since the desk
    // may be gone by then.
    CashReportPrinter* printer = m_devices.reports;
    core::Logger& logger = m_services.logger;
    // Filled before the first wait, with the desk's names copied, so the report can be laid out
    // even if the desk is gone by then.
    const CashReportContext context{.storeName = m_storeName,
                                    .terminalName = m_terminal.terminalName,
                                    .operatorName = m_terminal.cashOperator.name,
                                    .timeZone = m_terminal.timeZone,
                                    .closeApproverName = std::move(closeApproverName)};
    std::optional<CashFigures> figures;
    try {
        figures = co_await m_services.cash.figures(m_terminal.deviceId, m_session->id);
    } catch (const std::exception& error) {
        logger.error(QStringLiteral("falha ao ler os números do relatório do caixa"),
                     core::reasonContext(error));
    }
    // Reached both when the read threw, already logged above, and when the service returned no
    // figures.
    if (!figures) {
        co_return PrintOutcome{messages.text(QStringLiteral("pdv:cashReport.unreadable")), true};
    }
    // As in kickDrawer, the preset code stands if print() throws.
    std::optional<QString> failure = QStringLiteral("printer_write_failed");
    try {
        failure = co_await printer->print(cashReportView(*figures, kind, context, messages));
    } catch (const std::exception&) {
    }
    // The failure code completes the message key, so each code the printer returns needs its text
    // under pdv:printer.error.
    if (failure) {
        co_return PrintOutcome{messages.text(QStringLiteral("pdv:printer.error.") + *failure),
                               true};
    }
    co_return PrintOutcome{messages.text(QStringLiteral("pdv:cashReport.printed")), false};
}

void CashDesk::printPartialReading() {
    // Without a printer or a session no signal follows, whereas a direct call to printReport would
    // return a failure notice.
    if (m_devices.reports && m_session) {
        core::detach(printPartial(QPointer<CashDesk>(this)));
    }
}

}  // namespace trelva::cash
