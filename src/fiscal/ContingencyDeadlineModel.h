#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QString>

#include "core/Clock.h"
#include "core/Lifetime.h"
#include "core/Logger.h"
#include "core/MessageCatalog.h"
#include "core/SingleFlight.h"
#include "core/Timers.h"
#include "fiscal/ContingencyDeadline.h"
#include "fiscal/FiscalService.h"

namespace trelva::fiscal {

// The status bar's countdown for the notes waiting in contingency: how many, and how long the
// oldest has left before its deadline. Reads the terminal's backlog when it starts watching and
// whenever the fiscal service writes one of its records (a sale completed, a reconcile's or an
// emission's outcome), and refreshes the text on the injected timers as the time left crosses
// each whole minute. Shown on the login screen too: the notes wait whoever is logged in.
class ContingencyDeadlineModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

    // The countdown; empty while no note waits in contingency.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // Under four hours left, or past the deadline.
    Q_PROPERTY(bool critical READ critical NOTIFY changed)

public:
    struct Services {
        FiscalService& fiscal;
        const core::Clock& clock;
        core::Timers& timers;
        core::Logger& logger;
    };

    explicit ContingencyDeadlineModel(Services services, QObject* parent = nullptr);
    ~ContingencyDeadlineModel() override;

    // Starts watching this terminal (reading at once); an empty id hides the countdown.
    void watch(const QString& deviceId);

    QString text() const { return m_state.text; }
    bool critical() const { return m_state.critical; }
    const ContingencyBacklog& backlog() const { return m_backlog; }

    // Settles once the reads under way have ended.
    QCoro::Task<> whenIdle();

Q_SIGNALS:
    void changed();

private:
    void requestRead();
    QCoro::Task<> readUntilCurrent();
    void show(ContingencyBacklog backlog);
    void refresh();

    Services m_services;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QString m_deviceId;
    ContingencyBacklog m_backlog;
    ContingencyBarState m_state;
    bool m_readAgain = false;
    core::Timers::TimerId m_tick = 0;
    core::SingleFlight<void> m_reads;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::fiscal
