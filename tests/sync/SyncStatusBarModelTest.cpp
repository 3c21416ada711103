/*
 * Checks the texts that syncBarTexts builds for the sync status bar from a status, a running flag,
 * the message catalog and a wanted-session flag. Both tests are tables: each row holds the inputs
 * and the exact Portuguese texts expected, and one loop runs the rows against the built-in
 * catalog. The first table compares label, paused and catchUp, the second stuck, paused and
 * earlierPairing, so a new row belongs in the table whose loop compares the text it is about.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "sync/SyncStatusBarModel.h"

using namespace trelva;

namespace {

TEST(SyncBarTexts, ShowTheStateThePendingCountAndTheSessionBadges) {
    const auto messages = core::MessageCatalog::loadBuiltIn();
    // Expected both with and without a wanted session, since an expired session takes precedence
    // over the waiting text.
    const QString paused = QStringLiteral(
        "Sincronização pausada: sessão do servidor encerrada. Troque de operador (F12) com "
        "conexão para voltar a sincronizar.");
    const QString waiting = QStringLiteral(
        "Sincronização aguardando uma sessão online. Troque de operador (F12) com conexão.");
    // Rows rely on defaults: a text left out is expected to be empty, and a status field left out
    // keeps the default of SyncStatus. The stopped row therefore demands empty texts even though 4
    // entries are pending.
    const struct {
        const char* name;
        sync::SyncStatus status;
        bool running;
        sync::SyncBarTexts texts;
        // Comes last so that rows can omit it. It matters only when there is no session: with one
        // pending entry, true yields the waiting text and false yields no paused text, while an
        // active session yields none even with true.
        bool sessionWanted = false;  // open cash, server in reach
    } cases[] = {
        {"stopped", {.pending = 4}, false, {}},
        {"none pending reads singular", {}, true, {"Sincronização: 0 pendente de sincronização"}},
        {"one", {.pending = 1}, true, {"Sincronização: 1 pendente de sincronização"}},
        {"two", {.pending = 2}, true, {"Sincronização: 2 pendentes de sincronização"}},
        {"syncing", {.pending = 2, .syncing = true}, true, {"Sincronização: sincronizando…"}},
        {"session over",
         {.pending = 1, .session = identity::TokenState::Expired},
         true,
         {"Sincronização: 1 pendente de sincronização", paused}},
        {"no session, none wanted",
         {.pending = 1},
         true,
         {"Sincronização: 1 pendente de sincronização"}},
        {"no session while the cash is open and the server answers",
         {.pending = 1},
         true,
         {"Sincronização: 1 pendente de sincronização", waiting},
         true},
        {"a live session wants nothing",
         {.pending = 1, .session = identity::TokenState::Active},
         true,
         {"Sincronização: 1 pendente de sincronização"},
         true},
        {"an expired session says so first",
         {.pending = 1, .session = identity::TokenState::Expired},
         true,
         {"Sincronização: 1 pendente de sincronização", paused},
         true},
        {"catching up",
         {.syncing = true, .catchUpChanges = 1},
         true,
         {"Sincronização: sincronizando…", {}, "Catálogo: 1 alteração recebida"}},
        {"caught up many",
         {.syncing = true, .catchUpChanges = 5'200},
         true,
         {"Sincronização: sincronizando…", {}, "Catálogo: 5.200 alterações recebidas"}},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, as the expectations below are the same lines
        // for every row.
        SCOPED_TRACE(c.name);
        const auto texts = sync::syncBarTexts(c.status, c.running, messages, c.sessionWanted);
        EXPECT_EQ(texts.label, c.texts.label);
        EXPECT_EQ(texts.paused, c.texts.paused);
        EXPECT_EQ(texts.catchUp, c.texts.catchUp);
    }
}

TEST(SyncBarTexts, NameTheEventTheServerFailsOnThePauseItAskedForAndAnEarlierPairing) {
    const auto messages = core::MessageCatalog::loadBuiltIn();
    // Builds an outbox event with just a type and a payload, the two entries these rows need for a
    // stuck event to be named.
    const auto event = [](const char* type, QJsonObject payload = {}) {
        return sync::OutboxEvent{{"type", type}, {"payload", payload}};
    };
    // The amount is in cents and is shown in Brazilian format, so 898 must come out as "R$ 8,98".
    const auto sale = event("sale.completed", {{"totalCents", 898}});
    // Built from local time because the expected text shows local wall-clock time. The row then
    // reads "até 15:42" in whatever time zone the test runs.
    const qint64 pausedUntil =
        QDateTime(QDate(2026, 12, 16), QTime(15, 42)).toMSecsSinceEpoch();  // local time
    // The order inside stuck matters: with cash.opened before the sale, the text counts 2 entries
    // but names only the opening. A single stuck sale is named with its amount and no count.
    const struct {
        const char* name;
        sync::SyncStatus status;
        QString stuck = {};
        QString paused = {};
        QString earlierPairing = {};
    } cases[] = {
        {"one stuck sale",
         {.stuck = {sale}},
         "O servidor falha ao receber: Venda de R$ 8,98. Os demais registros seguem."},
        {"two stuck, the first named",
         {.stuck = {event("cash.opened"), sale}},
         "O servidor falha ao receber 2 registros (o primeiro: Abertura de caixa). Os demais "
         "seguem."},
        {"the server's pause",
         {.pausedUntil = pausedUntil},
         {},
         "Sincronização pausada a pedido do servidor até 15:42."},
        {"an expired session outranks the server's pause",
         {.session = identity::TokenState::Expired, .pausedUntil = pausedUntil},
         {},
         "Sincronização pausada: sessão do servidor encerrada. Troque de operador (F12) com "
         "conexão para voltar a sincronizar."},
        {"one of an earlier pairing",
         {.earlierPairings = 1},
         {},
         {},
         "1 registro de um pareamento anterior deste caixa não foi enviado. Chame o suporte "
         "(relatório de suporte)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs with sessionWanted left at its default, so a paused text here comes from the
        // expired session or from pausedUntil. When both are set, the session text wins and the
        // time is not shown.
        const auto texts = sync::syncBarTexts(c.status, true, messages);
        EXPECT_EQ(texts.stuck, c.stuck);
        EXPECT_EQ(texts.paused, c.paused);
        EXPECT_EQ(texts.earlierPairing, c.earlierPairing);
    }
}

}  // namespace
