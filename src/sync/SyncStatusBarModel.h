#pragma once

#include <qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/MessageCatalog.h"
#include "sync/SyncEngine.h"

namespace trelva::server {
class NetworkMonitor;
}

namespace trelva::sync {

// The status bar's synchronisation items, as texts; an empty text is not shown.
struct SyncBarTexts {
    QString label = {};  // "Sincronização: …" while the engine runs
    // The server session is over, or none was ever had while the cash is open and the server in
    // reach: sync waits for another login.
    QString paused = {};
    QString catchUp = {};  // catalogue changes received while a large pull catches up
    QString stuck = {};    // names the event the server fails on, held back from the others
    // Events of an earlier pairing wait for a support person; shown whatever the engine does.
    QString earlierPairing = {};
    bool operator==(const SyncBarTexts&) const = default;
};

// sessionWanted: a cash session is open and the server can be reached, so a missing server
// session is worth a word.
SyncBarTexts syncBarTexts(const SyncStatus& status, bool running,
                          const core::MessageCatalog& messages, bool sessionWanted = false);

// What the status bar shows of the sync engine; follows its status live.
class SyncStatusBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString paused READ paused NOTIFY changed)
    Q_PROPERTY(QString catchUp READ catchUp NOTIFY changed)
    Q_PROPERTY(QString stuck READ stuck NOTIFY changed)
    Q_PROPERTY(QString earlierPairing READ earlierPairing NOTIFY changed)

public:
    // network: whether the server can be reached (none: never).
    explicit SyncStatusBarModel(SyncEngine& engine, server::NetworkMonitor* network = nullptr,
                                QObject* parent = nullptr);

    QString label() const { return m_texts.label; }
    QString paused() const { return m_texts.paused; }
    QString catchUp() const { return m_texts.catchUp; }
    QString stuck() const { return m_texts.stuck; }
    QString earlierPairing() const { return m_texts.earlierPairing; }

    // Shows this status: the engine's as it changes (screen captures give their own).
    void show(const SyncStatus& status, bool running);
    // Whether the sale workspace holds an open cash session.
    void setCashSessionOpen(bool open);

Q_SIGNALS:
    void changed();

private:
    void follow();

    QPointer<SyncEngine> m_engine;
    QPointer<server::NetworkMonitor> m_network;
    bool m_cashSessionOpen = false;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    SyncBarTexts m_texts;
};

}  // namespace trelva::sync
