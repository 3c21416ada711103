/*
 * Runs the writing of a support report for the key and publishes its outcome. The desk marks
 * itself busy, awaits the file and then sets the notice and the failure flag; changed() is emitted
 * at both ends so that a view reads them again.
 */
#include "app/SupportReportDesk.h"

#include <QDir>
#include <QPointer>

#include "core/Clock.h"
#include "core/Logger.h"

namespace trelva::app {

SupportReportDesk::SupportReportDesk(SupportReportSources sources, QString folder, QObject* parent)
    : sales::SupportReportAction(parent), m_sources(sources), m_folder(std::move(folder)) {}

void SupportReportDesk::write() {
    // A QCoro task starts at once and runs on after its handle is dropped, so nothing has to await
    // it here.
    [[maybe_unused]] auto running = writeNow();
}

QCoro::Task<std::optional<QString>> SupportReportDesk::writeNow() {
    if (m_busy) {
        co_return std::nullopt;
    }
    m_busy = true;
    Q_EMIT changed();
    // The help dialog (and this object with the shell) may be gone when the file is written.
    QPointer<SupportReportDesk> self(this);
    const QString path = supportReportPath(m_folder, m_sources.clock.nowMs());
    QDir().mkpath(m_folder);
    const auto written = co_await writeSupportReport(m_sources, path);
    // No member may be touched before this check; path is a local of the coroutine and outlives
    // the desk.
    if (!self) {
        co_return std::nullopt;
    }
    m_busy = false;
    m_failed = !written;
    m_notice = written ? m_messages.text(QStringLiteral("pdv:supportReport.written"),
                                         {{QStringLiteral("file"), QDir::toNativeSeparators(path)}})
                       : m_messages.text(QStringLiteral("pdv:supportReport.failed"),
                                         {{QStringLiteral("reason"), written.error()}});
    if (!written) {
        m_sources.logger.error(QStringLiteral("falha ao gravar o relatório de suporte"),
                               QJsonObject{{QStringLiteral("reason"), written.error()}});
    }
    Q_EMIT changed();
    co_return written ? std::optional(path) : std::nullopt;
}

}  // namespace trelva::app
