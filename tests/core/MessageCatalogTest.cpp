/*
 * Checks how a text is found and filled in. Most cases use a small catalogue whose top-level keys
 * are namespaces, so the expected strings do not depend on the shipped wording; the last test
 * loads the built-in catalogue and checks that the keys the program needs are there.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "core/MessageCatalog.h"
#include "domain/Enumerations.h"

using namespace trelva::core;

namespace {

MessageCatalog fixture() {
    return MessageCatalog(QJsonDocument::fromJson(R"({
        "common": {"status": {"pendingSync_one": "{{count}} pendente", "pendingSync_other": "{{count}} pendentes"}},
        "pdv": {
            "greeting": "Olá, {{name}}! {{name}} de novo. {{missing}}",
            "line_m": "Recusado o {{what}}",
            "line_f": "Recusada a {{what}}",
            "boot": {"loading": "Iniciando o caixa…"}
        }
    })")
                              .object());
}

}  // namespace

// Zero counts as singular here, as one does: count 0 picks pendingSync_one and gives "0 pendente",
// while 2 picks pendingSync_other.
TEST(MessageCatalog, PluralFormsFollowThePortugueseRule) {
    const auto catalog = fixture();
    const struct {
        int count;
        const char* text;
    } cases[] = {{0, "0 pendente"}, {1, "1 pendente"}, {2, "2 pendentes"}, {150, "150 pendentes"}};
    for (const auto& c : cases) {
        EXPECT_EQ(catalog.text(QStringLiteral("common:status.pendingSync"), {{"count", c.count}}),
                  QString::fromUtf8(c.text))
            << c.count;
    }
}

TEST(MessageCatalog, PlaceholdersContextsNamespacesAndGaps) {
    const auto catalog = fixture();
    // A key without a namespace is looked up in pdv. Values go in as they are, without HTML
    // escaping, at each place the name occurs, and a placeholder without a value stays visible.
    EXPECT_EQ(catalog.text(QStringLiteral("greeting"), {{"name", "<b>Ana</b>"}}),
              QStringLiteral("Olá, <b>Ana</b>! <b>Ana</b> de novo. {{missing}}"));
    // The context is joined to the key with an underscore: line with "f" reads line_f.
    EXPECT_EQ(catalog.text(QStringLiteral("pdv:line"), {{"context", "f"}, {"what", "venda"}}),
              QStringLiteral("Recusada a venda"));
    EXPECT_EQ(catalog.text(QStringLiteral("pdv:line"), {{"context", "m"}, {"what", "caixa"}}),
              QStringLiteral("Recusado o caixa"));
    EXPECT_EQ(catalog.text(QStringLiteral("boot.loading")), QStringLiteral("Iniciando o caixa…"));
    EXPECT_EQ(catalog.text(QStringLiteral("pdv:nope.nothing")), QStringLiteral("pdv:nope.nothing"));
    // A key that leads to a group of texts is treated like an unknown key, and the key itself
    // comes back.
    EXPECT_EQ(catalog.text(QStringLiteral("pdv:boot")), QStringLiteral("pdv:boot"));
}

TEST(MessageCatalog, TheBuiltInCatalogueHoldsEveryErrorCodeAndTheFrameTexts) {
    const auto catalog = MessageCatalog::loadBuiltIn();
    // Every server error code has its text, and so does NETWORK, the key of a transport failure.
    for (const auto code : trelva::domain::EnumNames<trelva::domain::ErrorCode>::names) {
        const QString key =
            QStringLiteral("errors:") + QString::fromLatin1(code.data(), qsizetype(code.size()));
        // EXPECT lets the loop go on, so one run reports each code that lacks a text.
        EXPECT_TRUE(catalog.has(key)) << key.toStdString();
    }
    EXPECT_TRUE(catalog.has(QStringLiteral("errors:NETWORK")));
    EXPECT_EQ(catalog.text(QStringLiteral("common:status.pendingSync"), {{"count", 0}}),
              QStringLiteral("0 pendente de sincronização"));
    EXPECT_EQ(catalog.text(QStringLiteral("pdv:status.server"), {{"host", "localhost:3333"}}),
              QStringLiteral("Servidor: localhost:3333"));
}
