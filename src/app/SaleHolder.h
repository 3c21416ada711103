#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>

#include "cash/CashDesk.h"
#include "core/MessageCatalog.h"
#include "identity/DeviceRecord.h"
#include "identity/LoginResult.h"
#include "sales/CatalogDialogModel.h"
#include "sales/SaleScreenModel.h"

namespace trelva::core {
class Logger;
}

namespace trelva::app {

struct AppServices;

// What the sale phase shows until the sale workspace takes over: it reads the terminal's open
// cash session, then shows the opening screen, the sale screen or the closing flow, and keeps
// the logged-in operator's cash desk and sale screen model for as long as the phase lasts.
class SaleHolder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for each login")

    // "loading", "opening", "sale" or "closing".
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(trelva::cash::CashDesk* desk READ desk CONSTANT)
    Q_PROPERTY(trelva::sales::SaleScreenModel* sale READ sale CONSTANT)
    Q_PROPERTY(trelva::sales::CatalogQueries* catalog READ catalog CONSTANT)

public:
    struct Login {
        identity::DeviceRecord device;
        identity::login::Success session;
        QString timeZone;  // the store's IANA zone; empty for the system's
    };

    // switchOperator: logs the operator out (F12 on an empty cart, or the top bar's button).
    SaleHolder(AppServices& services, const Login& login, std::function<void()> switchOperator,
               QObject* parent = nullptr);

    const QString& screen() const { return m_screen; }
    cash::CashDesk* desk() { return &m_desk; }
    sales::SaleScreenModel* sale() { return &m_sale; }
    sales::CatalogQueries* catalog() { return &m_catalog; }

    // The opening screen opened (or found) the terminal's session.
    Q_INVOKABLE void cashOpened();
    // The closing flow went back to the sale, or finished with the session closed.
    Q_INVOKABLE void closingLeft();
    Q_INVOKABLE void cashClosed();
    // The movement dialog recorded its movement (with the notice to show) or was cancelled.
    Q_INVOKABLE void movementRecorded(const QString& notice);
    Q_INVOKABLE void movementCancelled();
    // The top bar's switch-operator button: on the sale screen it is F12 (refused while the
    // cart holds items); elsewhere it logs out at once.
    Q_INVOKABLE void requestSwitchOperator();

Q_SIGNALS:
    void screenChanged();

private:
    QCoro::Task<> readSession();
    void setScreen(const QString& screen);
    void showSession();

    sales::StoreCatalogQueries m_catalog;
    cash::CashDesk m_desk;
    sales::SaleScreenModel m_sale;
    std::function<void()> m_switchOperator;
    core::Logger& m_logger;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    sales::SaleScreenSession m_saleSession;
    QString m_screen = QStringLiteral("loading");
};

}  // namespace trelva::app
