#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/MessageCatalog.h"
#include "identity/AccessGateway.h"
#include "identity/ApprovalService.h"

namespace trelva::identity {

// The supervisor-approval dialog's state and steps: the supervisor's code and PIN kept to
// digits, one check at a time against the offline credentials, and a message per refusal (the
// internal-error message when the check itself fails).
// The caller closes the dialog on approved or cancelled.
class ApprovalDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(
        trelva::identity::AccessGateway* access READ access WRITE setAccess NOTIFY accessChanged)
    // "discount", "withdrawal", "supply" or "closeDifference"; other names are refused.
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString title READ title NOTIFY kindChanged)
    Q_PROPERTY(
        QString operatorCode READ operatorCode WRITE setOperatorCode NOTIFY operatorCodeChanged)
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY pinChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    static constexpr qsizetype kFieldMaxLength = 6;

    explicit ApprovalDialogModel(QObject* parent = nullptr);

    AccessGateway* access() const { return m_access; }
    void setAccess(AccessGateway* access);
    QString kind() const { return approvalKindName(m_kind); }
    void setKind(const QString& name);
    QString title() const;
    const QString& operatorCode() const { return m_operatorCode; }
    // Both keep only the digits, at most 6, and always notify.
    void setOperatorCode(const QString& typed);
    const QString& pin() const { return m_pin; }
    void setPin(const QString& typed);
    bool busy() const { return m_busy; }
    const QString& errorText() const { return m_errorText; }

    // The dialog has opened: the code field takes the focus.
    Q_INVOKABLE void open();
    // Enter in a field or the button. Ignored while a check runs.
    Q_INVOKABLE void submit();
    // Escape or the close button.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void accessChanged();
    void kindChanged();
    void operatorCodeChanged();
    void pinChanged();
    void busyChanged();
    void errorTextChanged();
    // "code" or "pin".
    void focusRequested(const QString& field);
    void approved(const QString& userId, const QString& name);
    void cancelled();

private:
    QCoro::Task<> run(ApprovalRequest request);
    void setBusy(bool busy);
    void setErrorText(const QString& text);

    QPointer<AccessGateway> m_access;
    // The texts compiled into the program.
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    ApprovalKind m_kind = ApprovalKind::Discount;
    QString m_operatorCode;
    QString m_pin;
    bool m_busy = false;
    QString m_errorText;
};

// The message the dialog shows for a refused approval.
QString approvalFailureMessage(const core::MessageCatalog& messages,
                               const approval::Refused& refusal);

}  // namespace trelva::identity
