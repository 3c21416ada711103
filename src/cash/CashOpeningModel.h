#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include "cash/CashDesk.h"
#include "core/MessageCatalog.h"

namespace trelva::cash {

// Centavos a cash screen accepts in one amount field.
inline constexpr qint64 kMaxAmountCents = 1'000'000'000;

// The opening screen: the float in the drawer, then the open session for the desk. One
// request at a time; any failure reads the same, and may simply be repeated.
class CashOpeningModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(trelva::cash::CashDesk* desk READ desk WRITE setDesk NOTIFY deskChanged)
    Q_PROPERTY(qint64 amountCents READ amountCents WRITE setAmountCents NOTIFY amountCentsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit CashOpeningModel(QObject* parent = nullptr);

    CashDesk* desk() const { return m_desk; }
    void setDesk(CashDesk* desk);
    qint64 amountCents() const { return m_amountCents; }
    void setAmountCents(qint64 cents);
    bool busy() const { return m_busy; }
    const QString& errorText() const { return m_errorText; }

    Q_INVOKABLE void submit();

Q_SIGNALS:
    void deskChanged();
    void amountCentsChanged();
    void busyChanged();
    void errorTextChanged();
    // The desk holds the open session (this operator's, or the one already open here).
    void opened();

private:
    QCoro::Task<> openSession(qint64 amountCents);
    void setBusy(bool busy);
    void setErrorText(const QString& text);

    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QPointer<CashDesk> m_desk;
    qint64 m_amountCents = 0;
    bool m_busy = false;
    QString m_errorText;
};

}  // namespace trelva::cash
