#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <optional>

#include "cash/CashDesk.h"
#include "cash/CashSessionService.h"
#include "core/MessageCatalog.h"

namespace trelva::cash {

// The closing of the desk's open session, step by step: the shift's movements, a blind hand
// count of cash and of the standalone card machine, the review of every method's difference
// (with a supervisor when the differences add up past the store's limit), and the closed
// shift. Expected amounts are read only when the count is given, and shown only on review.
class ClosingFlowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(trelva::cash::CashDesk* desk READ desk WRITE setDesk NOTIFY deskChanged)
    // The step shown, as QML switches on it (ClosingFlowModel.Count...): a misspelt one fails in
    // the QML compiler instead of showing nothing.
    Q_PROPERTY(trelva::cash::ClosingFlowModel::Step step READ stepValue NOTIFY stepChanged)
    // The stepper's current item: 0 to 2 by step, 3 while the supervisor is asked, 4 when done.
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY stepChanged)
    Q_PROPERTY(QString headerLine READ headerLine NOTIFY deskChanged)
    // Each: label ("Sangria · motivo"), amount.
    Q_PROPERTY(QVariantList movements READ movements NOTIFY movementsChanged)
    Q_PROPERTY(bool summaryLoaded READ summaryLoaded NOTIFY summaryChanged)
    Q_PROPERTY(QString salesBadge READ salesBadge NOTIFY summaryChanged)
    // Empty when no sale had a discount.
    Q_PROPERTY(QString discountBadge READ discountBadge NOTIFY summaryChanged)
    Q_PROPERTY(QString pendingBadge READ pendingBadge NOTIFY summaryChanged)
    Q_PROPERTY(qint64 cashCents READ cashCents WRITE setCashCents NOTIFY handCountsChanged)
    Q_PROPERTY(
        qint64 posManualCents READ posManualCents WRITE setPosManualCents NOTIFY handCountsChanged)
    // One per payment method in order. Each: method, name, manual (typed by hand on the count
    // step), counted, expected, difference (texts), critical (the difference is past the limit).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool needsApproval READ needsApproval NOTIFY rowsChanged)
    Q_PROPERTY(QString limitLine READ limitLine NOTIFY rowsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool closing READ closing NOTIFY closingChanged)
    Q_PROPERTY(bool approvalOpen READ approvalOpen NOTIFY stepChanged)
    Q_PROPERTY(QString approvalDetail READ limitLine NOTIFY rowsChanged)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY primaryLabelChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stepChanged)
    // Follows the live count of records still to send.
    Q_PROPERTY(QString syncLine READ syncLine NOTIFY syncLineChanged)
    // The closing report can be printed (again): the shift is closed and a printer configured.
    Q_PROPERTY(bool canPrintReport READ canPrintReport NOTIFY stepChanged)
    // "Imprimindo relatório…", then the print's outcome; empty before the first print.
    Q_PROPERTY(QString reportNote READ reportNote NOTIFY reportNoteChanged)
    Q_PROPERTY(bool printingReport READ printingReport NOTIFY reportNoteChanged)
    Q_PROPERTY(bool reportFailed READ reportFailed NOTIFY reportNoteChanged)

public:
    enum class Step { Movements, Count, Review, Done };
    Q_ENUM(Step)

    explicit ClosingFlowModel(QObject* parent = nullptr);

    CashDesk* desk() const { return m_desk; }
    void setDesk(CashDesk* desk);
    // The step's name: "movements", "count", "review" or "done".
    QString step() const;
    Step stepValue() const { return m_step; }
    int stepIndex() const;
    QString headerLine() const;
    const QVariantList& movements() const { return m_movements; }
    bool summaryLoaded() const { return m_summary.has_value(); }
    QString salesBadge() const;
    QString discountBadge() const;
    QString pendingBadge() const;
    qint64 cashCents() const { return m_cashCents; }
    void setCashCents(qint64 cents);
    qint64 posManualCents() const { return m_posManualCents; }
    void setPosManualCents(qint64 cents);
    QVariantList rows() const;
    bool needsApproval() const;
    QString limitLine() const;
    const QString& errorText() const { return m_errorText; }
    bool closing() const { return m_closing; }
    bool approvalOpen() const { return m_approvalOpen; }
    QString primaryLabel() const;
    bool canGoBack() const;
    QString syncLine() const;
    bool canPrintReport() const;
    const QString& reportNote() const { return m_reportNote; }
    bool printingReport() const { return m_printingReport; }
    bool reportFailed() const { return m_reportFailed; }

    // Loads the movements and the summary of the desk's session, once.
    Q_INVOKABLE void start();
    // "Avançar", "Conferir contagem", "Fechar caixa" or "Concluir" (F10).
    Q_INVOKABLE void primary();
    // "Voltar" (Esc).
    Q_INVOKABLE void back();
    // The supervisor approved the differences; the name goes on the closing report.
    Q_INVOKABLE void approve(const QString& userId, const QString& name = {});
    Q_INVOKABLE void cancelApproval();
    // Prints the closing report (Ctrl+P on the done step; the step prints it once by itself).
    Q_INVOKABLE void printReport();

Q_SIGNALS:
    void deskChanged();
    void stepChanged();
    void movementsChanged();
    void summaryChanged();
    void handCountsChanged();
    void rowsChanged();
    void errorTextChanged();
    void closingChanged();
    void primaryLabelChanged();
    void syncLineChanged();
    void reportNoteChanged();
    // Back from the movements step: the sale screen again, nothing changed.
    void left();
    // "Concluir": the desk has forgotten the closed session.
    void finished();
    // "cash" when the count step opens.
    void focusRequested(const QString& field);

private:
    QCoro::Task<> loadMovements();
    QCoro::Task<> loadSummary();
    QCoro::Task<> review();
    QCoro::Task<> close(std::optional<QString> approvedBy);
    QCoro::Task<> printClosingReport();
    void setReportNote(const QString& note, bool printing, bool failed);
    void setStep(Step step);
    void setApprovalOpen(bool open);
    void setClosing(bool closing);
    void setErrorText(const QString& text);
    QString movementTypeText(domain::CashMovementType type) const;

    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QPointer<CashDesk> m_desk;
    QMetaObject::Connection m_pendingWatch;
    QMetaObject::Connection m_drawerWatch;
    Step m_step = Step::Movements;
    QVariantList m_movements;
    std::optional<CashSummary> m_summary;
    qint64 m_cashCents = 0;
    qint64 m_posManualCents = 0;
    // Read on entering the review, never before.
    std::optional<MethodMap> m_expected;
    MethodMap m_counted;
    bool m_started = false;
    bool m_reading = false;
    bool m_closing = false;
    bool m_approvalOpen = false;
    QString m_errorText;
    // The drawer is kicked once, as the count step first opens.
    bool m_drawerKicked = false;
    QString m_approverName;
    QString m_reportNote;
    bool m_printingReport = false;
    bool m_reportFailed = false;
};

}  // namespace trelva::cash
