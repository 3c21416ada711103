/*
 * Checks how refused events reach the operator: first the badge text and the seen filter as plain
 * functions, then the list and dialog models over a whole offline terminal. In the model tests an
 * event is enqueued and marked rejected, the engine recounts, the list loads, and the dialog
 * splits the rows into waiting and seen. Acknowledging through the dialog moves a row from one
 * section to the other and changes the badge. The count comes from the engine and the rows from
 * the list, so a test must bring both up to date before it looks at the dialog.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "app/TestApplication.h"
#include "core/Timestamp.h"
#include "sync/Outbox.h"
#include "sync/RejectionTexts.h"
#include "sync/RejectionsModel.h"
#include "sync/SyncEngine.h"

using namespace trelva;
using trelva::testing::await;

namespace {

const QString kDevice = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c01");
const QString kDrawer = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9caa");
const QString kDetails = QStringLiteral(" · ver detalhes");

// The type doubles as the id, so two events of one type would share an id. The payload is a
// withdrawal whatever the type, which only matters for lines that show an amount.
sync::OutboxEvent event(const char* type, bool acknowledged = false) {
    sync::OutboxEvent e{
        {"id", QString::fromLatin1(type)},
        {"type", type},
        {"payload", QJsonObject{{"type", "withdrawal"}, {"amountCents", 20000}}},
        {"status", "rejected"},
        {"error", QJsonObject{{"code", "CONFLICT"}, {"message", "insufficient_cash"}}}};
    if (acknowledged) {
        e["acknowledgedAt"] = "2025-12-15T12:00:00.000Z";
        e["acknowledgedBy"] = QJsonObject{{"userId", "u-1"}, {"name", "Ana"}};
    }
    return e;
}

// The number waiting and the loaded events are passed separately and may disagree for a moment.
// The count decides the kind of badge; the events supply the line when exactly one waits, and the
// number of seen ones when none does.
TEST(RejectionBadge, CriticalWhileAnyWaitsThenCountsTheSeen) {
    const auto messages = core::MessageCatalog::loadBuiltIn();
    const QString withdrawal = QStringLiteral(
        "Sangria de R$ 200,00 recusada pelo servidor: maior que o dinheiro esperado no caixa");
    using Kind = sync::RejectionBadge::Kind;
    // In the second case the acknowledged opening comes first in the list, so the badge has to
    // skip it to find the line of the movement that waits. In the third nothing is loaded yet, and
    // the text falls back to the count in the singular.
    const struct {
        const char* name;
        int waiting;
        QList<sync::OutboxEvent> events;
        sync::RejectionBadge badge;
    } cases[] = {
        {"none", 0, {}, {}},
        {"one waiting reads its line",
         1,
         {event("cash.opened", true), event("cash.movement")},
         {Kind::Critical, withdrawal + kDetails}},
        {"one counted but not loaded yet",
         1,
         {},
         {Kind::Critical, "1 registro recusado pelo servidor" + kDetails}},
        {"two waiting",
         2,
         {event("cash.movement"), event("sale.completed")},
         {Kind::Critical, "2 registros recusados pelo servidor" + kDetails}},
        {"one seen", 0, {event("cash.movement", true)}, {Kind::Seen, "1 recusa já vista"}},
        {"two seen",
         0,
         {event("cash.movement", true), event("sale.completed", true)},
         {Kind::Seen, "2 recusas já vistas"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto badge = sync::rejectionBadge(c.waiting, c.events, messages);
        EXPECT_EQ(badge.kind, c.badge.kind);
        EXPECT_EQ(badge.text, c.badge.text);
    }
}

// The heartbeat matches neither Sales nor Cash, so under either filter it disappears and only All
// shows it.
TEST(SeenFilter, SalesAndCashKeepTheirOwnKinds) {
    const char* types[] = {"sale.completed", "sale.canceled", "cash.opened",
                           "cash.movement",  "cash.closed",   "device.heartbeat"};
    const struct {
        sync::SeenFilter filter;
        QStringList matching;
    } cases[] = {
        {sync::SeenFilter::All,
         {"sale.completed", "sale.canceled", "cash.opened", "cash.movement", "cash.closed",
          "device.heartbeat"}},
        {sync::SeenFilter::Sales, {"sale.completed", "sale.canceled"}},
        {sync::SeenFilter::Cash, {"cash.opened", "cash.movement", "cash.closed"}},
    };
    for (const auto& c : cases) {
        QStringList matching;
        for (const char* type : types) {
            if (sync::matchesSeenFilter(event(type, true), c.filter)) {
                matching.append(type);
            }
        }
        EXPECT_EQ(matching, c.matching);
    }
}

// The models over a whole offline terminal (real database, fake time), its engine running for
// one terminal so that it counts the refusals.
class RejectionsModelTest : public ::testing::Test {
protected:
    // Waiting until the engine is idle keeps the work of its start from mixing with the events a
    // test writes next.
    void SetUp() override {
        engine.start(kDevice, {QStringLiteral("000001"), QStringLiteral("u-1")});
        await(engine.whenIdle());
    }
    void TearDown() override { engine.stop(); }

    // Writes these events and has the server's refusal recorded for each; returns their ids.
    QStringList refuse(const QList<std::pair<QString, QJsonObject>>& events) {
        // Every event gets the same reason, whatever its type, which is why an opening later reads
        // as refused for lack of cash.
        QList<storage::OutboxRejection> rejections;
        QStringList ids;
        for (const auto& [type, payload] : events) {
            const auto written = await(outbox.enqueue(kDevice, type, payload));
            ids.append(written.value("id").toString());
            rejections.append(
                {ids.last(), QStringLiteral("CONFLICT"), QStringLiteral("insufficient_cash")});
        }
        // The order matters: the refusals must be stored before the engine counts them and the
        // list reads them. Without the recount the badge would still work from the old number, and
        // without the load the dialog would have no rows.
        await(outbox.markRejected(rejections));
        await(engine.refreshCounts());
        await(list.load());
        return ids;
    }
    // The number fills the last two digits of the payload's id, so withdrawal(1) ends in 9d01 and
    // different numbers give different movements in the same drawer.
    static std::pair<QString, QJsonObject> withdrawal(int n) {
        return {QStringLiteral("cash.movement"),
                {{"id",
                  QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9d%1").arg(n, 2, 10, QChar('0'))},
                 {"cashSessionId", kDrawer},
                 {"type", "withdrawal"},
                 {"amountCents", 20000},
                 {"reason", "Troco"},
                 {"at", "2025-12-15T12:00:00.000Z"}}};
    }
    // Its id is the drawer that the withdrawals name as their cashSessionId.
    static std::pair<QString, QJsonObject> opening() {
        return {QStringLiteral("cash.opened"),
                {{"id", kDrawer},
                 {"openingAmountCents", 1000},
                 {"openedAt", "2025-12-15T12:00:00.000Z"}}};
    }
    static std::pair<QString, QJsonObject> heartbeat() {
        return {
            QString(sync::kHeartbeatType),
            {{"appVersion", "0.1.0"}, {"pendingEvents", 0}, {"offlineSince", QJsonValue::Null}}};
    }
    QStringList lines(const QVariantList& items) {
        QStringList out;
        for (const auto& item : items) {
            out.append(item.toMap().value("line").toString());
        }
        return out;
    }

    // Another program removed the outbox table under the terminal: every outbox read fails.
    void breakOutbox() {
        // A second connection to the same file, closed again at the end of the statement, so the
        // terminal's own connection stays open and only finds the table gone.
        SQLite::Database(terminal.db().filePath().toStdString(), SQLite::OPEN_READWRITE)
            .exec("DROP TABLE outbox");
    }

    // Declared first because the members below hold references into it; being destroyed last, it
    // outlives the models that use them.
    app::testing::TestApplication terminal;
    sync::Outbox& outbox = *terminal.services().outbox;
    sync::SyncEngine& engine = *terminal.services().sync;
    // Empty means that nobody is logged in. The dialog gets it through a function and not as a
    // value, so a test can log an operator in or change them after the dialog is built.
    std::optional<storage::Acknowledger> who;
    sync::RejectionsModel list{{.outbox = outbox, .engine = engine, .logger = *terminal.logger}};
    sync::RejectionsDialogModel dialog{list, outbox, engine, [this] { return who; }};
};

TEST_F(RejectionsModelTest, AcknowledgingMovesRefusalsToSeenOnlyForALoggedInOperator) {
    dialog.setTimeZone(QStringLiteral("America/Sao_Paulo"));
    // The list is told which terminal to watch before anything is refused, so that the load inside
    // refuse has a terminal to read for.
    list.watch(kDevice);
    const auto ids = refuse({withdrawal(1), opening()});
    const QString withdrawalLine = QStringLiteral(
        "Sangria de R$ 200,00 recusada pelo servidor: maior que o dinheiro esperado no caixa");
    ASSERT_EQ(lines(dialog.waiting()),
              (QStringList{withdrawalLine,
                           "Abertura de caixa recusada pelo servidor: maior que o dinheiro "
                           "esperado no caixa"}));
    // Only the withdrawal carries this note, since its refusal changes the expected cash; the
    // opening's note is empty.
    EXPECT_EQ(dialog.waiting().first().toMap().value("note").toString(),
              QStringLiteral("O valor saiu do saldo esperado do caixa."));
    EXPECT_EQ(dialog.waiting().last().toMap().value("note").toString(), QString());
    // Two refusals wait, which is enough for canAcknowledgeAll, though nobody is logged in.
    // Whether anyone may acknowledge is a separate answer, so both must be asked.
    EXPECT_TRUE(dialog.canAcknowledgeAll());
    EXPECT_FALSE(dialog.canAcknowledge());
    EXPECT_FALSE(dialog.hasSeen());

    await(dialog.acknowledgeIds({ids.first()}));  // on the login screen: read only
    // The call ends without an error but changes nothing: both refusals are still counted.
    EXPECT_EQ(engine.snapshot().rejected, 2);
    EXPECT_EQ(list.badgeKind(), QStringLiteral("critical"));

    who = storage::Acknowledger{QStringLiteral("u-1"), QStringLiteral("Ana")};
    // The opening is acknowledged first, which leaves the withdrawal waiting, and with just one
    // left the badge shows its full line in place of a count.
    await(dialog.acknowledgeIds({ids.last()}));
    EXPECT_EQ(engine.snapshot().rejected, 1);
    EXPECT_EQ(list.badgeText(), withdrawalLine + kDetails);
    EXPECT_FALSE(dialog.canAcknowledgeAll()) << "only one waits";
    ASSERT_EQ(dialog.seen().size(), 1);
    const QString note = dialog.seen().first().toMap().value("note").toString();
    // The expected text is worked out from the terminal's fake clock in the zone set above, so the
    // test does not depend on the machine's zone or locale.
    EXPECT_EQ(note, "Ciente: Ana, " + QLocale(QLocale::Portuguese, QLocale::Brazil)
                                          .toString(core::inTimeZone(terminal.clock->nowMs(),
                                                                     "America/Sao_Paulo"),
                                                    QLocale::ShortFormat));

    // A second acknowledgement, later and by someone else, changes nothing.
    terminal.clock->advance(3'600'000);
    // Both the name and the hour now differ from the first time, so a note that was written again
    // would show it.
    who = storage::Acknowledger{QStringLiteral("u-2"), QStringLiteral("Bruno")};
    await(dialog.acknowledgeIds({ids.last()}));
    EXPECT_EQ(dialog.seen().first().toMap().value("note").toString(), note);

    // The last waiting refusal goes to the seen ones, and the badge turns from critical to a count
    // of both.
    await(dialog.acknowledgeIds({ids.first()}));
    EXPECT_EQ(list.badgeKind(), QStringLiteral("seen"));
    EXPECT_EQ(list.badgeText(), QStringLiteral("2 recusas já vistas"));
    EXPECT_TRUE(dialog.waiting().isEmpty());
}

TEST_F(RejectionsModelTest, AfterTheOnlyRefusalIsAcknowledgedTheBadgeCountsOneSeen) {
    list.watch(kDevice);
    const auto ids = refuse({withdrawal(1)});
    // A single refusal does not offer "all", the same rule as when one of two is left.
    EXPECT_FALSE(dialog.canAcknowledgeAll());
    who = storage::Acknowledger{QStringLiteral("u-1"), QStringLiteral("Ana")};
    await(dialog.acknowledgeIds(ids));
    EXPECT_EQ(list.badgeKind(), QStringLiteral("seen"));
    EXPECT_EQ(list.badgeText(), QStringLiteral("1 recusa já vista"));
}

TEST_F(RejectionsModelTest, TheFilterAppliesToSeenRefusalsOnly) {
    list.watch(kDevice);
    refuse({withdrawal(1), heartbeat(), opening()});
    who = storage::Acknowledger{QStringLiteral("u-1"), QStringLiteral("Ana")};
    // Takes the first two waiting ids, the withdrawal and the heartbeat, and leaves the opening
    // waiting, so that both sections have rows when the filter changes.
    await(dialog.acknowledgeIds(dialog.waitingIds().mid(0, 2)));
    ASSERT_EQ(dialog.waiting().size(), 1);

    EXPECT_EQ(lines(dialog.seen()).size(), 2);
    // The heartbeat has no name of its own among the operations, so its line begins with the
    // general word.
    EXPECT_TRUE(lines(dialog.seen()).last().startsWith("Operação recusada"));
    dialog.setFilter(QStringLiteral("cash"));
    EXPECT_EQ(dialog.filter(), QStringLiteral("cash"));
    // Of the two seen rows the filter drops the heartbeat and keeps the withdrawal.
    ASSERT_EQ(dialog.seen().size(), 1);
    EXPECT_TRUE(lines(dialog.seen()).first().startsWith("Sangria"));
    dialog.setFilter(QStringLiteral("sale"));
    EXPECT_TRUE(dialog.seen().isEmpty());
    // The opening is a cash event and would not pass the sale filter, so its presence shows that
    // the filter leaves this section alone.
    EXPECT_EQ(dialog.waiting().size(), 1) << "the waiting section is not filtered";
}

TEST_F(RejectionsModelTest, FailuresAreLoggedAndTheRefusalsKeepWaiting) {
    list.watch(kDevice);
    const auto ids = refuse({withdrawal(1), opening()});
    who = storage::Acknowledger{QStringLiteral("u-1"), QStringLiteral("Ana")};

    // The table goes only after refuse has loaded both rows, so the models have something to keep
    // when later reads fail.
    breakOutbox();
    // Neither call throws although its database work fails: the acknowledgement and the listing
    // each end in a log entry of their own.
    await(dialog.acknowledgeIds(ids));
    await(list.reload());
    EXPECT_TRUE(terminal.logger->contains(
        QStringLiteral("não foi possível registrar a ciência da recusa")));
    EXPECT_TRUE(terminal.logger->contains(
        QStringLiteral("não foi possível listar os registros recusados")));
    // The rows of the last good load are kept, not replaced by an empty list, so the operator
    // still sees what waits.
    EXPECT_EQ(dialog.waiting().size(), 2);
    // The count stays at 2 as well, so the failed acknowledgement did not lower it.
    EXPECT_EQ(list.badgeText(), QStringLiteral("2 registros recusados pelo servidor") + kDetails);
}

}  // namespace
