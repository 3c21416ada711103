#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "cash/CashDesk.h"
#include "core/MessageCatalog.h"
#include "domain/Enumerations.h"

namespace trelva::cash {

// The supply and withdrawal dialog (F4): checks the form, asks for a supervisor when the
// movement needs one, and records it in the desk's open session. A refusal brings the form
// back with its text; the caller closes the dialog on recorded or cancelled.
class MovementDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(trelva::cash::CashDesk* desk READ desk WRITE setDesk NOTIFY deskChanged)
    // "withdrawal" or "supply".
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(qint64 amountCents READ amountCents WRITE setAmountCents NOTIFY amountCentsChanged)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY reasonChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // While true the supervisor approval dialog stands in for the form.
    Q_PROPERTY(bool approvalOpen READ approvalOpen NOTIFY approvalChanged)
    Q_PROPERTY(QString approvalKind READ type NOTIFY typeChanged)
    Q_PROPERTY(QString approvalDetail READ approvalDetail NOTIFY approvalChanged)

public:
    static constexpr int kMaxReasonLength = 200;

    explicit MovementDialogModel(QObject* parent = nullptr);

    CashDesk* desk() const { return m_desk; }
    void setDesk(CashDesk* desk);
    QString type() const;
    void setType(const QString& type);
    qint64 amountCents() const { return m_amountCents; }
    void setAmountCents(qint64 cents);
    const QString& reason() const { return m_reason; }
    void setReason(const QString& reason);
    const QString& errorText() const { return m_errorText; }
    bool busy() const { return m_busy; }
    bool approvalOpen() const { return m_approvalOpen; }
    const QString& approvalDetail() const { return m_approvalDetail; }

    Q_INVOKABLE void submit();
    // Esc or "Cancelar": the dialog goes without recording, unless a movement is being
    // recorded, whose answer (notice or refusal) the dialog waits for.
    Q_INVOKABLE void cancel();
    // The supervisor approved the waiting movement; the name goes on the shift's reports.
    Q_INVOKABLE void approve(const QString& userId, const QString& name = {});
    // The approval dialog was cancelled: nothing is recorded and the dialog goes.
    Q_INVOKABLE void cancelApproval();

Q_SIGNALS:
    void deskChanged();
    void typeChanged();
    void amountCentsChanged();
    void reasonChanged();
    void errorTextChanged();
    void busyChanged();
    void approvalChanged();
    // Recorded (the drawer is kicked open as it is); the notice is for the sale screen.
    void recorded(const QString& notice);
    void cancelled();

private:
    QString approvalDetailFor(bool overLimit) const;
    QCoro::Task<> record(std::optional<QString> approvedBy, QString approverName = {});
    void setApproval(bool open, const QString& detail);
    void setBusy(bool busy);
    void setErrorText(const QString& text);

    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QPointer<CashDesk> m_desk;
    domain::CashMovementType m_type = domain::CashMovementType::Withdrawal;
    qint64 m_amountCents = 0;
    QString m_reason;
    QString m_errorText;
    bool m_busy = false;
    bool m_approvalOpen = false;
    QString m_approvalDetail;
};

}  // namespace trelva::cash
