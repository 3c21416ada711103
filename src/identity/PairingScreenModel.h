#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/MessageCatalog.h"
#include "identity/AccessGateway.h"
#include "identity/PairingService.h"

namespace trelva::identity {

// The pairing screen's state and steps: masks the code as it is typed, moves the focus, runs
// one submission at a time through the state machine and turns each failure into its message.
// The device record never passes through here.
class PairingScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(
        trelva::identity::AccessGateway* access READ access WRITE setAccess NOTIFY accessChanged)
    // "revoked", "not_recognized" or empty, as the phase carries it.
    Q_PROPERTY(QString notice READ notice WRITE setNotice NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString serverUrl READ serverUrl WRITE setServerUrl NOTIFY serverUrlChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    static constexpr qsizetype kCodeMaxLength = 9;
    static constexpr qsizetype kNameMaxLength = 60;
    static constexpr qsizetype kServerMaxLength = 200;

    explicit PairingScreenModel(QObject* parent = nullptr);

    AccessGateway* access() const { return m_access; }
    void setAccess(AccessGateway* access);
    const QString& notice() const { return m_notice; }
    void setNotice(const QString& notice);
    QString noticeText() const;
    const QString& code() const { return m_code; }
    // Always notifies, so a field showing a refused character is put back to the masked code.
    void setCode(const QString& typed);
    const QString& name() const { return m_name; }
    void setName(const QString& typed);
    const QString& serverUrl() const { return m_serverUrl; }
    void setServerUrl(const QString& typed);
    bool busy() const { return m_busy; }
    const QString& errorText() const { return m_errorText; }

    // The screen has opened: the code field takes the focus.
    Q_INVOKABLE void open();
    // Enter in the code field: on to the name, without submitting.
    Q_INVOKABLE void codeAccepted();
    // Enter in the name or server field, or the button. Ignored while a submission runs.
    Q_INVOKABLE void submit();

Q_SIGNALS:
    void accessChanged();
    void noticeChanged();
    void codeChanged();
    void nameChanged();
    void serverUrlChanged();
    void busyChanged();
    void errorTextChanged();
    // "code", "name" or "server".
    void focusRequested(const QString& field);

private:
    QCoro::Task<> run(PairingInput input);
    void setBusy(bool busy);
    void setErrorText(const QString& text);

    QPointer<AccessGateway> m_access;
    // The texts compiled into the program.
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QString m_notice;
    QString m_code;
    QString m_name;
    QString m_serverUrl;
    bool m_serverEdited = false;
    bool m_busy = false;
    QString m_errorText;
};

// The message the screen shows for a failed pairing (empty for success).
QString pairingFailureMessage(const core::MessageCatalog& messages, const PairingResult& result);

}  // namespace trelva::identity
