/*
 * Lays out a shift's figures as the texts of a closing report or a partial reading. cashReportView
 * builds the sections in paper order through one helper each, and all labels come from the message
 * catalogue through a shared ReportTexts. Nothing is read or stored here: the amounts were worked
 * out beforehand, and only the sales total and the count differences are computed on the way. Both
 * kinds share the same path and differ in titles, the time line, the counted amounts and the
 * approvals section.
 */
#include "cash/CashReport.h"

#include "core/MessageCatalog.h"
#include "core/Timestamp.h"
#include "domain/Formats.h"

namespace trelva::cash {

namespace {

using domain::CashMovementType;
using domain::PaymentMethod;

// Looks up the report's labels and formats its times in the store's zone. It keeps a reference to
// the catalogue, so it must not outlive the one given to cashReportView.
class ReportTexts {
public:
    ReportTexts(const core::MessageCatalog& messages, const QString& timeZone)
        : m_messages(messages), m_timeZone(timeZone) {}

    QString operator()(const char* key, const QVariantMap& values = {}) const {
        return m_messages.text(QStringLiteral("pdv:cashReport.") + QLatin1StringView(key), values);
    }
    QString method(PaymentMethod method) const {
        return m_messages.text(QStringLiteral("pdv:payment.methods.") + domain::enumName(method));
    }
    QString time(const QString& iso) const { return core::formatStoreDateTime(iso, m_timeZone); }
    // The time of day alone, for what happened within the shift.
    QString clock(const QString& iso) const {
        return core::formatStoreTime(core::parseIsoUtc(iso).value_or(0), m_timeZone);
    }

private:
    const core::MessageCatalog& m_messages;
    QString m_timeZone;
};

QString money(qint64 cents) {
    return domain::formatMoney(cents);
}

QStringList headerLines(const CashFigures& figures, CashReportKind kind,
                        const CashReportContext& context, const ReportTexts& text) {
    QStringList lines{
        context.storeName, text("terminal", {{QStringLiteral("terminal"), context.terminalName}}),
        text("operator", {{QStringLiteral("operator"), context.operatorName}}),
        text("openedBy", {{QStringLiteral("operator"), figures.session.operatorName}}),
        text("openedAt", {{QStringLiteral("time"), text.time(figures.session.openedAt)}})};
    // A closing report whose session carries no closing time falls back to the time of reading, so
    // the header always ends with one of the two times.
    if (kind == CashReportKind::Closing && figures.session.closedAt) {
        lines.append(
            text("closedAt", {{QStringLiteral("time"), text.time(*figures.session.closedAt)}}));
    } else {
        lines.append(text("readAt", {{QStringLiteral("time"), text.time(figures.readAt)}}));
    }
    return lines;
}

// Adds the methods' net amounts for the total line, while that line's count comes from the
// summary. The row counts need not add up to it: one sale paid partly in cash and partly by
// another method counts once in each of the two rows but once in the total.
CashReportSection salesSection(const CashFigures& figures, const ReportTexts& text) {
    CashReportSection section{.heading = text("sales"), .rows = {}};
    qint64 total = 0;
    for (const PaymentMethod method : domain::enumValues<PaymentMethod>()) {
        const MethodSales& sales = figures.salesOf(method);
        // A method no sale used gets no row. The test is on the count and not on the amount, so a
        // method whose net came to zero is still listed.
        if (sales.sales == 0) {
            continue;
        }
        total += sales.amountCents;
        section.rows.append({text("methodSales", {{QStringLiteral("method"), text.method(method)},
                                                  {QStringLiteral("count"), sales.sales}}),
                             money(sales.amountCents)});
    }
    section.rows.append(
        {text("salesTotal", {{QStringLiteral("count"), figures.summary.salesCount}}), money(total),
         true});
    return section;
}

// Gives each movement two rows: what it was with its signed amount, then when it happened and who
// approved it. The second row has no value, so it prints as a label alone.
CashReportSection movementsSection(const CashFigures& figures, const ReportTexts& text) {
    CashReportSection section{.heading = text("movements"), .rows = {}};
    for (const ReportMovement& entry : figures.movements) {
        const auto& movement = entry.movement;
        const bool supply = movement.type == CashMovementType::Supply;
        section.rows.append(
            {QStringLiteral("%1 · %2").arg(text(supply ? "supply" : "withdrawal"), movement.reason),
             money(supply ? movement.amountCents : -movement.amountCents)});
        QVariantMap details{{QStringLiteral("time"), text.clock(movement.at)}};
        if (movement.approvedBy) {
            details.insert(QStringLiteral("name"), entry.approverName.isEmpty()
                                                       ? text("unknownApprover")
                                                       : entry.approverName);
            section.rows.append({text("movementApproved", details), {}});
        } else {
            section.rows.append({text("movementAt", details), {}});
        }
    }
    // Keeps the section from printing as a bare heading in a shift without movements.
    if (figures.movements.isEmpty()) {
        section.rows.append({text("noMovements"), {}});
    }
    return section;
}

// Expected per method, with the counted amount and the difference once the shift is closed.
CashReportSection countSection(const CashFigures& figures, const std::optional<MethodMap>& counted,
                               const ReportTexts& text) {
    CashReportSection section{.heading = text(counted ? "count" : "expectedOnly"), .rows = {}};
    for (const PaymentMethod method : domain::enumValues<PaymentMethod>()) {
        const qint64 expected = figures.expected[method];
        if (!counted) {
            section.rows.append({text.method(method), money(expected)});
            continue;
        }
        // Counted minus expected, so a shortage is negative: 12500 counted against 12800 expected
        // gives minus 300.
        const qint64 difference = (*counted)[method] - expected;
        // A strong row with the method's name heads the three amounts below it. Unlike the sales
        // section, methods with nothing expected are listed too.
        section.rows.append({text.method(method), {}, true});
        section.rows.append({text("expected"), money(expected)});
        section.rows.append({text("counted"), money((*counted)[method])});
        section.rows.append({text("difference"), money(difference)});
    }
    return section;
}

}  // namespace

CashReportView cashReportView(const CashFigures& figures, CashReportKind kind,
                              const CashReportContext& context,
                              const core::MessageCatalog& messages) {
    const ReportTexts text(messages, context.timeZone);
    const bool closing = kind == CashReportKind::Closing;
    // A partial reading never shows a count, even of a session closed meanwhile.
    const std::optional<MethodMap> counted = closing ? figures.session.counted : std::nullopt;
    CashReportView view{.title = text(closing ? "closingTitle" : "partialTitle"),
                        .headerLines = headerLines(figures, kind, context, text),
                        .sections = {},
                        .footerLines = {}};
    view.sections.append(
        {text("opening"), {{text("openingFloat"), money(figures.session.openingAmountCents)}}});
    view.sections.append(salesSection(figures, text));
    view.sections.append(movementsSection(figures, text));
    view.sections.append(countSection(figures, counted, text));
    if (closing) {
        // Only a closing can need an approval. The section is printed even when there was none,
        // and then says so.
        view.sections.append(
            {text("approvals"),
             {{context.closeApproverName.isEmpty()
                   ? text("noCloseApproval")
                   : text("closeApproved", {{QStringLiteral("name"), context.closeApproverName}}),
               {}}}});
    }
    view.sections.append(
        {text("fiscal"),
         {{text("pendingFiscal"), QString::number(figures.summary.pendingFiscal)}}});
    view.footerLines.append(text(closing ? "closingFooter" : "partialFooter"));
    return view;
}

}  // namespace trelva::cash
