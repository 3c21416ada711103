#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

#include "cash/CashSession.h"
#include "domain/EventPayloads.h"

namespace trelva::core {
class MessageCatalog;
}

namespace trelva::cash {

// What the shift's sales took in one payment method: how many sales used it and the amount,
// net of the change handed back (so that the methods add up to the sales' totals).
struct MethodSales {
    int sales = 0;
    qint64 amountCents = 0;
    bool operator==(const MethodSales&) const = default;
};

// A supply or withdrawal on paper, with the name of the supervisor who approved it: empty when
// none was asked, or when this terminal never saw the approval's name.
struct ReportMovement {
    domain::CashMovementPayload movement;
    QString approverName;
    bool operator==(const ReportMovement&) const = default;
};

// What the closing screen tells about a session.
struct CashSummary {
    int salesCount = 0;  // every sale record of the session, readable or not
    int discountedSales = 0;
    int withdrawals = 0;  // not refused by the server
    int supplies = 0;
    int pendingFiscal = 0;  // sales whose NFC-e is still pending or in contingency
    bool operator==(const CashSummary&) const = default;
};

// The shift's figures as the cash service reads them at one moment: the session (with its
// counted amounts once closed), the summary, the sales per method, the movements the server did
// not refuse, and what each method should hold.
struct CashFigures {
    CashSession session;
    CashSummary summary;
    std::array<MethodSales, 6> salesByMethod{};  // by domain::PaymentMethod
    QList<ReportMovement> movements;
    MethodMap expected;
    QString readAt;  // ISO 8601 UTC

    const MethodSales& salesOf(domain::PaymentMethod method) const {
        return salesByMethod.at(static_cast<std::size_t>(method));
    }
};

// The closing report, printed when the shift closes, or the partial reading ("leitura
// parcial") of a shift still open: the same figures without any counted amount.
enum class CashReportKind { Closing, Partial };

// What the report says beside the figures.
struct CashReportContext {
    QString storeName;
    QString terminalName;
    QString operatorName;  // the operator logged in when it is printed
    QString timeZone;      // the store's IANA zone; empty for the system's
    // The supervisor who approved the closing's differences; empty when nobody had to.
    QString closeApproverName;
};

struct CashReportRow {
    QString label;
    QString value;  // empty: the label alone
    bool strong = false;
    bool operator==(const CashReportRow&) const = default;
};

struct CashReportSection {
    QString heading;
    QList<CashReportRow> rows;
    bool operator==(const CashReportSection&) const = default;
};

// The report as texts, ready for paper: a title, the centred header lines, the sections and the
// closing lines.
struct CashReportView {
    QString title;
    QStringList headerLines;
    QList<CashReportSection> sections;
    QStringList footerLines;
    bool operator==(const CashReportView&) const = default;
};

// The report's texts for the figures; pure, times in the store's zone.
CashReportView cashReportView(const CashFigures& figures, CashReportKind kind,
                              const CashReportContext& context,
                              const core::MessageCatalog& messages);

}  // namespace trelva::cash
