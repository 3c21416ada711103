/*
 * Lays out a cash report as printer bytes and sends them as one job. The layout is a single pass
 * over the view, which leaves bold off and the alignment left at its end. print() refuses an
 * overlapping report through a shared flag, then hands the link's answer to jobOutcome().
 */
#include "EscPosCashReport.h"

#include "core/Logger.h"
#include "devices/EscPosWriter.h"

namespace trelva::devices {

QByteArray cashReportBytes(const cash::CashReportView& view, const PrinterOptions& options) {
    EscPosWriter out(options.columns);
    out.initialise();
    out.align(Align::Center);
    out.bold(true);
    out.paragraph(view.title);
    out.bold(false);
    for (const QString& line : view.headerLines) {
        out.paragraph(line);
    }
    out.align(Align::Left);
    out.rule();
    for (const auto& section : view.sections) {
        out.bold(true);
        out.paragraph(section.heading);
        out.bold(false);
        for (const auto& row : section.rows) {
            out.bold(row.strong);
            // A row without a value is wrapped as plain text over the full width, instead of being
            // set against an empty right column.
            if (row.value.isEmpty()) {
                out.paragraph(row.label);
            } else {
                out.spread(row.label, row.value);
            }
        }
        out.bold(false);
        out.rule();
    }
    out.align(Align::Center);
    for (const QString& line : view.footerLines) {
        out.paragraph(line);
    }
    out.align(Align::Left);
    out.finish();
    return out.bytes();
}

// The logger is kept by reference and is used after the wait in print(), so it must outlive both
// this object and a print still under way.
EscPosCashReportPrinter::EscPosCashReportPrinter(std::shared_ptr<PrinterLink> link,
                                                 PrinterOptions options, core::Logger& logger)
    : m_link(std::move(link)), m_options(options), m_logger(logger) {}

QCoro::Task<std::optional<QString>> EscPosCashReportPrinter::print(cash::CashReportView view) {
    const std::shared_ptr<bool> busy = m_busy;
    if (*busy) {
        co_return QStringLiteral("printer_busy");
    }
    *busy = true;
    const std::shared_ptr<PrinterLink> link = m_link;
    core::Logger& logger = m_logger;
    // The bytes are built from the members before the coroutine suspends; past this point only
    // locals are touched, since the printer may be gone.
    const auto error = co_await link->send(cashReportBytes(view, m_options));
    *busy = false;
    co_return jobOutcome(error, logger, QStringLiteral("impressão do relatório do caixa falhou"));
}

}  // namespace trelva::devices
