#include <gtest/gtest.h>

#include "sync/SyncStatusBarModel.h"

using namespace trelva;

namespace {

TEST(SyncBarTexts, ShowTheStateThePendingCountAndTheSessionBadge) {
    const auto messages = core::MessageCatalog::loadBuiltIn();
    const QString paused = QStringLiteral(
        "Sincronização pausada: sessão do servidor encerrada. Troque de operador (F12) com "
        "conexão para voltar a sincronizar.");
    const struct {
        const char* name;
        sync::SyncStatus status;
        bool running;
        sync::SyncBarTexts texts;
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
        SCOPED_TRACE(c.name);
        const auto texts = sync::syncBarTexts(c.status, c.running, messages);
        EXPECT_EQ(texts.label, c.texts.label);
        EXPECT_EQ(texts.paused, c.texts.paused);
        EXPECT_EQ(texts.catchUp, c.texts.catchUp);
    }
}

}  // namespace
