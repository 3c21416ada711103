/*
 * Drives the fiscal service and its contingency countdown on a paired terminal against a
 * development back office, comparing the state stored in the ledger with the requests the server
 * saw and the warnings logged. Tests complete sales by writing ledger records directly, may plant
 * faults at the back office, and then emit a note or reconcile. Normal sales ask the server to
 * issue a note, while contingency sales look up the one issued when their events arrived. Request
 * paths are gathered in order of arrival and cleared where earlier traffic would blur the counts.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/OnlineTerminalFixture.h"
#include "core/Timestamp.h"
#include "fiscal/ContingencyDeadlineModel.h"
#include "fiscal/FiscalService.h"
#include "identity/TokenManager.h"
#include "server/Endpoints.h"
#include "storage/LedgerRecord.h"
#include "support/FakeTime.h"
#include "sync/Outbox.h"
#include "sync/SyncEngine.h"

using namespace trelva;
using domain::FiscalMode;
using domain::FiscalStatus;
using trelva::testing::await;

namespace {

// Matched whole against the recorded request paths; some of them are also where faults are
// planted.
const QString kNfcePath = QStringLiteral("/v1/fiscal/nfce");
const QString kDocumentsPath = QStringLiteral("/v1/fiscal/documents");
const QString kPushPath = QStringLiteral("/v1/sync/push");
const QString kPullPath = QStringLiteral("/v1/sync/pull");

// Beginnings of the two warnings, without the reason that follows as JSON. Alone they count a
// warning of whatever reason; with the reason appended they count just that one.
const QString kPendingLine = QStringLiteral("[pdv] emissão da NFC-e pendente");
const QString kCheckLine = QStringLiteral("[pdv] não foi possível conferir a contingência");

// A paired terminal whose cashier has logged in online against the development back office on
// loopback, with its fiscal service over the composition's own services.
class FiscalServiceTest : public app::testing::OnlineTerminalFixture {
protected:
    // Installed before pairing, so it also hears the requests of pairing and login; SetUp empties
    // the list after them.
    void beforePairing() override {
        m_backOffice->watchRequests(
            [this](const backoffice::HttpRequest& request) { requests.append(request.path); });
    }
    void SetUp() override {
        OnlineTerminalFixture::SetUp();
        auto& services = terminal->services();
        // Built on the terminal's own database, tokens, network and sync engine, so that a change
        // made through the terminal, such as going offline, reaches the service under test.
        fiscal = std::make_unique<fiscal::FiscalService>(
            fiscal::FiscalService::Services{terminal->db(), *services.endpoints, *services.tokens,
                                            terminal->network(), engine(), *terminal->logger});
        requests.clear();
    }
    void TearDown() override {
        // Goes first, as it works on services that belong to the terminal the base fixture takes
        // down.
        fiscal.reset();
        OnlineTerminalFixture::TearDown();
    }

    QString nowIso() const { return core::toIsoUtc(terminal->clock->nowMs()); }

    // A sale as the sale service leaves it: its fiscal record and, unless told otherwise, the
    // events that bring it to the back office (its own cash drawer opened first), in one commit.
    // Completed now unless told when.
    QString completeSale(FiscalMode mode, bool withEvents = true, QString at = {}) {
        const QString saleId = m_ids.newId();
        // A drawer per sale, so that the events of two sales in one test do not open the same
        // drawer twice.
        const QString drawer = m_ids.newId();
        if (at.isEmpty()) {
            at = nowIso();
        }
        storage::LedgerCommit commit;
        // The record's id is derived from the sale's, so the state can be found again from the
        // sale id alone.
        const storage::LedgerRecord record{domain::fiscalRecordId(saleId),
                                           QString(storage::ledger_kinds::fiscal),
                                           deviceId,
                                           drawer,
                                           at,
                                           domain::FiscalState::initial(saleId, mode).toJson()};
        commit.records.append(record.toJson());
        // Without events the sync engine has nothing to push for this sale, and the back office
        // does not learn of it unless sendLate writes them afterwards.
        if (withEvents) {
            commit.events = saleEvents(saleId, drawer, at, mode);
        }
        await(terminal->db().ledgerCommit(std::move(commit)));
        return saleId;
    }
    // The events of a sale completed without them, written late: it reaches the back office at
    // the next sync.
    void sendLate(const QString& saleId, const QString& at, FiscalMode mode) {
        // Only events are written; the fiscal record stays as completeSale left it. The drawer is
        // a new one, since the id completeSale made is not kept.
        storage::LedgerCommit commit;
        commit.events = saleEvents(saleId, m_ids.newId(), at, mode);
        await(terminal->db().ledgerCommit(std::move(commit)));
    }
    QList<QJsonObject> saleEvents(const QString& saleId, const QString& drawer, const QString& at,
                                  FiscalMode mode) {
        // Needs a logged-in user, whose id goes into both events. The opening is listed first
        // because the sale names the drawer it opens.
        const QString userId = engine().owner()->userId;
        auto& outbox = *terminal->services().outbox;
        return {outbox.build(deviceId, QStringLiteral("cash.opened"),
                             backoffice::testing::cashOpened(drawer, 10'000, userId, at)),
                outbox.build(deviceId, QStringLiteral("sale.completed"),
                             backoffice::testing::saleCompleted(
                                 saleId, drawer, userId, at,
                                 mode == FiscalMode::Normal ? "normal" : "contingency"))};
    }
    // Stores whatever JSON it is given under the id of the sale's fiscal record, so a test can
    // plant data that FiscalState would not write.
    void writeFiscalData(const QString& saleId, const QJsonObject& data) {
        const storage::LedgerRecord record{domain::fiscalRecordId(saleId),
                                           QString(storage::ledger_kinds::fiscal),
                                           deviceId,
                                           m_ids.newId(),
                                           nowIso(),
                                           data};
        storage::LedgerCommit commit;
        commit.records.append(record.toJson());
        await(terminal->db().ledgerCommit(std::move(commit)));
    }
    std::optional<domain::FiscalState> stateOf(const QString& saleId) {
        return await(fiscal->state(saleId));
    }
    int requestsTo(const QString& path) const { return static_cast<int>(requests.count(path)); }
    // A fault planted without a count is used up by one request, which the tests that plant
    // several in turn rely on. A failed assertion here ends only this helper, not the test that
    // called it.
    void fault(QJsonObject json) { ASSERT_EQ(admin("POST", "/admin/faults", json).status, 201); }
    // Searches the log from the start of the test, as it is not emptied in between. Loops that may
    // meet the same warning again compare with a count taken beforehand.
    int linesWith(const QString& fragment) const {
        return static_cast<int>(
            std::ranges::count_if(terminal->logger->lines(),
                                  [&](const QString& line) { return line.contains(fragment); }));
    }
    domain::FiscalDocument documentFor(const QString& saleId, FiscalStatus status) const {
        return backoffice::testing::fiscalNote(saleId, status);
    }

    // Shares its name with the namespace. Before :: the compiler looks up only namespaces, types
    // and templates, so fiscal::kHourMs still means the namespace inside the tests.
    std::unique_ptr<fiscal::FiscalService> fiscal;
    QStringList requests;
};

TEST_F(FiscalServiceTest, ANormalSaleReachesTheServerFirstAndGetsItsAuthorisedNote) {
    EXPECT_EQ(fiscal->mode(), FiscalMode::Normal);
    const QString saleId = completeSale(FiscalMode::Normal);

    const auto emitted = await(fiscal->emitNote(saleId));
    ASSERT_TRUE(emitted);
    EXPECT_EQ(emitted->status, FiscalStatus::Authorized);
    ASSERT_TRUE(emitted->document);
    EXPECT_EQ(emitted->document->saleId, saleId);
    EXPECT_EQ(emitted->error, std::nullopt);
    EXPECT_EQ(stateOf(saleId), emitted) << "stored as returned";
    ASSERT_EQ(requestsTo(kNfcePath), 1);
    EXPECT_LT(requests.indexOf(kPushPath), requests.indexOf(kNfcePath))
        << "the sale is pushed before its note is asked for";

    // The server is asked directly, to show that it holds a single note for the sale and that the
    // terminal stored that very note.
    const auto listed = await(terminal->services().endpoints->fiscalDocuments(saleId));
    ASSERT_EQ(listed.items.size(), 1);
    EXPECT_EQ(listed.items.first(), *emitted->document);
    EXPECT_EQ(await(fiscal->pendingCount(deviceId)), 0);
}

TEST_F(FiscalServiceTest, AnswersAreStoredWithTheirStatusAndARejectionIsNamed) {
    // Only the rejection carries an error name; a pending or canceled note is stored with its
    // document and no error.
    const struct {
        FiscalStatus status;
        std::optional<QString> error;
    } cases[] = {{FiscalStatus::Rejected, QStringLiteral("rejected")},
                 {FiscalStatus::Pending, std::nullopt},
                 {FiscalStatus::Canceled, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(domain::enumName(c.status).data());
        // A fresh sale for each case, since a state stored by an earlier one would decide what
        // emitNote does.
        const QString saleId = completeSale(FiscalMode::Normal);
        const auto answer = documentFor(saleId, c.status);
        fault({{"path", kNfcePath}, {"status", 200}, {"body", answer.toJson()}});

        const auto emitted = await(fiscal->emitNote(saleId));
        ASSERT_TRUE(emitted);
        EXPECT_EQ(emitted->status, c.status);
        EXPECT_EQ(emitted->document, answer);
        EXPECT_EQ(emitted->error, c.error);
        EXPECT_EQ(stateOf(saleId), emitted);
    }
    EXPECT_EQ(linesWith(kPendingLine), 0) << "an answer is not a failure";
}

TEST_F(FiscalServiceTest, ContingencyAndAuthorisedSalesAskNothing) {
    const QString contingency = completeSale(FiscalMode::Contingency);
    const QString authorized = completeSale(FiscalMode::Normal);
    ASSERT_EQ(await(fiscal->emitNote(authorized))->status, FiscalStatus::Authorized);
    // Issuing the authorised sale's note made requests of its own, which must not count below.
    requests.clear();

    for (const auto& saleId : {contingency, authorized}) {
        const auto before = stateOf(saleId);
        EXPECT_EQ(await(fiscal->emitNote(saleId)), before);
        EXPECT_EQ(stateOf(saleId), before);
    }
    EXPECT_EQ(requests, QStringList()) << "no request, not even a sync cycle";
}

TEST_F(FiscalServiceTest, AConflictIsTriedOnceMoreWithItsOwnSyncCycle) {
    // With two conflicts both attempts fail: the sale stays pending with the error, and one
    // warning is logged, not one per attempt. With one conflict the repeat gets the note, and the
    // first answer leaves neither error nor warning. Each case uses up its own faults, so none is
    // left for the next.
    const struct {
        int conflicts;
        FiscalStatus status;
        std::optional<QString> error;
        int warnings;
    } cases[] = {{2, FiscalStatus::Pending, QStringLiteral("conflict"), 1},
                 {1, FiscalStatus::Authorized, std::nullopt, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conflicts);
        const QString saleId = completeSale(FiscalMode::Normal);
        // The log still holds the warning of the first case, so each case counts from where it
        // starts.
        const int warningsBefore = linesWith(kPendingLine);
        requests.clear();
        fault({{"path", kNfcePath}, {"status", 409}, {"count", c.conflicts}});

        const auto emitted = await(fiscal->emitNote(saleId));
        ASSERT_TRUE(emitted);
        EXPECT_EQ(emitted->status, c.status);
        EXPECT_EQ(emitted->document.has_value(), c.status == FiscalStatus::Authorized);
        EXPECT_EQ(emitted->error, c.error);
        EXPECT_EQ(stateOf(saleId), emitted);
        EXPECT_EQ(requestsTo(kNfcePath), 2) << "never more than one repeat";
        EXPECT_EQ(requestsTo(kPullPath), 2) << "each attempt runs its own sync cycle";
        EXPECT_EQ(
            linesWith(kPendingLine + QStringLiteral(" {\"reason\":\"conflict\"}")) - warningsBefore,
            c.warnings);
    }
}

TEST_F(FiscalServiceTest, AFailureKeepsTheLastDocumentAndReconcileAsksAgain) {
    const QString saleId = completeSale(FiscalMode::Normal);
    const auto waiting = documentFor(saleId, FiscalStatus::Pending);
    // A first answer with a pending document gives the failures below something to lose: they may
    // change the error, but not the document.
    fault({{"path", kNfcePath}, {"status", 200}, {"body", waiting.toJson()}});
    ASSERT_EQ(await(fiscal->emitNote(saleId))->document, waiting);

    // A dropped connection fails the request at once: the note is asked for with a POST, which
    // the HTTP client never sends again by itself.
    const struct {
        QJsonObject fault;
        // Serves both as the error stored in the state and as the reason in the warning. A dropped
        // connection gives network, a 403 gives forbidden, and a 200 whose body is not a fiscal
        // document gives internal.
        QString reason;
    } failures[] = {{{{"path", kNfcePath}, {"drop", true}}, QStringLiteral("network")},
                    {{{"path", kNfcePath}, {"status", 403}}, QStringLiteral("forbidden")},
                    {{{"path", kNfcePath}, {"status", 200}, {"body", "{\"id\":1}"}},
                     QStringLiteral("internal")}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.reason.toStdString());
        fault(failure.fault);
        const auto emitted = await(fiscal->emitNote(saleId));
        ASSERT_TRUE(emitted);
        EXPECT_EQ(emitted->status, FiscalStatus::Pending);
        EXPECT_EQ(emitted->error, failure.reason);
        EXPECT_EQ(emitted->document, waiting) << "the previous document stays";
        EXPECT_EQ(stateOf(saleId), emitted);
        EXPECT_EQ(
            linesWith(kPendingLine + QStringLiteral(" {\"reason\":\"%1\"}").arg(failure.reason)),
            1);
    }
    // Three failed attempts still leave one note owed: sales are counted, not attempts.
    EXPECT_EQ(await(fiscal->pendingCount(deviceId)), 1);

    requests.clear();
    // The planted faults are used up by now, so the back office answers for itself and the note is
    // issued.
    EXPECT_EQ(await(fiscal->reconcile(deviceId)), 1);
    EXPECT_EQ(requestsTo(kNfcePath), 1);
    const auto after = stateOf(saleId);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, FiscalStatus::Authorized);
    EXPECT_EQ(after->error, std::nullopt);
    EXPECT_EQ(await(fiscal->pendingCount(deviceId)), 0);
}

TEST_F(FiscalServiceTest, EmissionsOfOneSaleRunOneAtATime) {
    const QString saleId = completeSale(FiscalMode::Normal);
    // Neither call is awaited before the other starts, so reconcile meets an emission under way.
    // If it did not wait its turn, it would find the note still pending and ask a second time. It
    // answers 1 even though the request was the first call's.
    auto first = fiscal->emitNote(saleId);
    auto second = fiscal->reconcile(deviceId);
    EXPECT_EQ(await(std::move(first))->status, FiscalStatus::Authorized);
    EXPECT_EQ(await(std::move(second)), 1);
    EXPECT_EQ(requestsTo(kNfcePath), 1) << "the second saw the first's authorised note";
}

TEST_F(FiscalServiceTest, ReconcilesRunOneAtATime) {
    completeSale(FiscalMode::Normal);
    // More faults than the test needs: an extra request would fail as well and show in the count,
    // instead of quietly getting the note authorised.
    fault({{"path", kNfcePath}, {"count", 10}, {"status", 503}});
    // As the workspace asks after two pushes in a row.
    auto first = fiscal->reconcile(deviceId);
    auto second = fiscal->reconcile(deviceId);
    // A note that failed again is not counted, so both calls answer 0. The second does not start
    // another round over the note that has just failed.
    EXPECT_EQ(await(std::move(first)), 0);
    EXPECT_EQ(await(std::move(second)), 0);
    EXPECT_EQ(requestsTo(kNfcePath), 1) << "the failing note asked for once, not once per call";
}

TEST_F(FiscalServiceTest, AContingencySaleTakesTheNoteTheServerIssuedWhenItArrived) {
    // Both sales are in contingency, but only the first has events. The sync carries that one to
    // the back office, which issues its note on arrival, while the second stays unknown there.
    const QString pushed = completeSale(FiscalMode::Contingency);
    const QString notArrived = completeSale(FiscalMode::Contingency, /*withEvents=*/false);
    await(engine().syncNow());
    requests.clear();

    // Two lookups give a result of 1: the number is of notes that became authorised, not of sales
    // asked about. Nothing goes to the emission path, because the arrival of a contingency sale is
    // what gets its note issued.
    EXPECT_EQ(await(fiscal->reconcile(deviceId)), 1);
    EXPECT_EQ(requestsTo(kDocumentsPath), 2);
    EXPECT_EQ(requestsTo(kNfcePath), 0);
    const auto issued = stateOf(pushed);
    ASSERT_TRUE(issued);
    // The mode tells how the sale was made and outlasts the authorisation; status, document and
    // error are what reconcile updates.
    EXPECT_EQ(issued->mode, FiscalMode::Contingency);
    EXPECT_EQ(issued->status, FiscalStatus::Authorized);
    EXPECT_EQ(issued->error, std::nullopt);
    const auto listed = await(terminal->services().endpoints->fiscalDocuments(pushed));
    ASSERT_EQ(listed.items.size(), 1);
    EXPECT_EQ(issued->document, listed.items.first());

    // Finding no note is not an error: the record stays exactly as first written and is still
    // counted as pending.
    EXPECT_EQ(stateOf(notArrived),
              domain::FiscalState::initial(notArrived, FiscalMode::Contingency));
    EXPECT_EQ(await(fiscal->pendingCount(deviceId)), 1);
}

TEST_F(FiscalServiceTest, AContingencyCheckThatFindsNothingNewOrFailsChangesNothing) {
    const QString saleId = completeSale(FiscalMode::Contingency, /*withEvents=*/false);
    const auto initial = stateOf(saleId);
    // A page with a note the server holds but has not had authorised. Although it carries a
    // document, the terminal keeps its initial state and does not store it.
    const QJsonObject stillWaiting{
        {"items", QJsonArray{documentFor(saleId, FiscalStatus::ContingencyPending).toJson()}},
        {"nextCursor", QJsonValue::Null}};
    const struct {
        // The lookup names its reasons differently from an emission: FORBIDDEN and rede here,
        // forbidden and network there. The connection is dropped twice so that a repeat of the
        // lookup by the HTTP client would fail too.
        QJsonObject fault;
        QString line;  // the warning logged, if any
    } cases[] = {
        {{{"path", kDocumentsPath}, {"status", 200}, {"body", stillWaiting}}, {}},
        {{{"path", kDocumentsPath}, {"status", 403}},
         kCheckLine + QStringLiteral(" {\"reason\":\"FORBIDDEN\"}")},
        {{{"path", kDocumentsPath}, {"count", 2}, {"drop", true}},
         kCheckLine + QStringLiteral(" {\"reason\":\"rede\"}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const int warningsBefore = linesWith(kCheckLine);
        fault(c.fault);
        EXPECT_EQ(await(fiscal->reconcile(deviceId)), 0);
        EXPECT_EQ(stateOf(saleId), initial);
        EXPECT_EQ(linesWith(kCheckLine) - warningsBefore, c.line.isEmpty() ? 0 : 1);
        if (!c.line.isEmpty()) {
            // Each reason belongs to one case only, so the full line is found once in the whole
            // log.
            EXPECT_EQ(linesWith(c.line), 1);
        }
    }
}

TEST_F(FiscalServiceTest, MissingOrDamagedRecordsHaveNoState) {
    // Three ways to have no state: no record, a record with nothing but the sale id, and a
    // complete one whose mode is not a known value. In each, emitNote gives up before it makes a
    // request or starts a sync cycle.
    const QString missing = m_ids.newId();
    const QString damaged = m_ids.newId();
    const QString unknownMode = m_ids.newId();
    writeFiscalData(damaged, {{"saleId", damaged}});
    auto invalid = domain::FiscalState::initial(unknownMode, FiscalMode::Normal).toJson();
    invalid.insert("mode", "offline");
    writeFiscalData(unknownMode, invalid);

    for (const auto& saleId : {missing, damaged, unknownMode}) {
        EXPECT_EQ(stateOf(saleId), std::nullopt);
        EXPECT_EQ(await(fiscal->emitNote(saleId)), std::nullopt);
    }
    EXPECT_EQ(requests, QStringList());
}

// ---- the status bar's countdown -------------------------------------------------------------

// The countdown over the fixture's fiscal service, on a fake clock and timers of its own
// starting at startMs.
struct Countdown {
    // Members are initialised in the order they are declared below, whatever this list says. The
    // timers take the clock's address and the model is given both, so the clock must stay first
    // and the model last. The service and the logger belong to the caller and must outlive the
    // countdown.
    Countdown(fiscal::FiscalService& service, core::Logger& logger, qint64 startMs)
        : clock(startMs), model({service, clock, timers, logger}) {}
    void watch(const QString& deviceId) {
        model.watch(deviceId);
        // The backlog is read asynchronously, so the text and the timers are settled only once the
        // model is idle.
        await(model.whenIdle());
    }

    core::FakeClock clock;
    core::FakeTimers timers{&clock};
    fiscal::ContingencyDeadlineModel model;
};

TEST_F(FiscalServiceTest, TheCountdownCrossesTheFourHourAndDeadlineBoundariesOnItsTimers) {
    // One moment both dates the sale and starts the countdown's clock, so the steps below can be
    // read as time since the issue.
    const qint64 issuedAt = terminal->clock->nowMs();
    completeSale(FiscalMode::Contingency, /*withEvents=*/false);
    Countdown countdown(*fiscal, *terminal->logger, issuedAt);
    countdown.watch(deviceId);

    const QString head = QStringLiteral("NFC-e em contingência: 1 · a mais antiga ");
    const struct {
        qint64 at;  // after the issue
        const char* tail;
        bool critical;
    } steps[] = {
        {0, "vence em 24 h", false},
        {18 * fiscal::kHourMs + 48 * fiscal::kMinuteMs, "vence em 5 h 12 min", false},
        {20 * fiscal::kHourMs, "vence em 4 h", false},
        {20 * fiscal::kHourMs + 1, "vence em 3 h 59 min", true},
        {24 * fiscal::kHourMs - 1, "vence em menos de 1 min", true},
        {24 * fiscal::kHourMs, "venceu há menos de 1 min", true},
        {25 * fiscal::kHourMs + 5 * fiscal::kMinuteMs, "venceu há 1 h 5 min", true},
    };
    for (const auto& step : steps) {
        // Steps are offsets from the issue, while advance takes a distance: from 18 h 48 min to 20
        // h the clock moves 1 h 12 min. Nothing here tells the model to refresh, so the text is
        // right only if its own timers fired on the way.
        countdown.timers.advance(issuedAt + step.at - countdown.clock.nowMs());
        EXPECT_EQ(countdown.model.text(), head + QString::fromUtf8(step.tail)) << step.at;
        EXPECT_EQ(countdown.model.critical(), step.critical) << step.at;
        // A refresh arms one timer for the next change and leaves no older one behind. This goes
        // on past the deadline, where the time overdue keeps growing.
        EXPECT_EQ(countdown.timers.pending(), 1U) << step.at;
    }
}

TEST_F(FiscalServiceTest, TheCountdownFollowsReconcileUntilTheLastNoteIsAuthorised) {
    const qint64 now = terminal->clock->nowMs();
    const QString twoHoursAgo = core::toIsoUtc(now - 2 * fiscal::kHourMs);
    const QString anHourAgo = core::toIsoUtc(now - fiscal::kHourMs);
    completeSale(FiscalMode::Contingency, true, twoHoursAgo);
    // Has no events yet, so it stays in the backlog through the first sync and becomes the oldest
    // once the two-hour-old sale is settled.
    const QString late = completeSale(FiscalMode::Contingency, false, anHourAgo);
    completeSale(FiscalMode::Normal, true, twoHoursAgo);  // waits too, but not in contingency
    Countdown countdown(*fiscal, *terminal->logger, now);
    countdown.watch(deviceId);
    EXPECT_EQ(countdown.model.backlog(),
              (fiscal::ContingencyBacklog{2, now - 2 * fiscal::kHourMs}));
    EXPECT_EQ(countdown.model.text(),
              QStringLiteral("NFC-e em contingência: 2 · a mais antiga vence em 22 h"));

    // A sale completed meanwhile: the sale service tells the fiscal service's watchers.
    completeSale(FiscalMode::Contingency, true);
    // completeSale writes to the ledger without the sale service, so the test has to send the
    // notice itself.
    fiscal->recordWritten(deviceId);
    await(countdown.model.whenIdle());
    // The new sale was issued just now, so it raises the count without moving the deadline, which
    // follows the oldest.
    EXPECT_EQ(countdown.model.backlog().count, 3);

    // The pushed ones are authorised: the one not yet arrived is now the oldest.
    await(engine().syncNow());
    await(fiscal->reconcile(deviceId));
    await(countdown.model.whenIdle());
    // The two contingency sales with events have left the backlog. The test sent no notice this
    // time: what reconcile wrote reached the watching countdown. With the hour-old sale now the
    // oldest, the time left goes up from 22 h to 23 h.
    EXPECT_EQ(countdown.model.backlog(), (fiscal::ContingencyBacklog{1, now - fiscal::kHourMs}));
    EXPECT_EQ(countdown.model.text(),
              QStringLiteral("NFC-e em contingência: 1 · a mais antiga vence em 23 h"));

    // The last one arrives and is authorised: the countdown goes, and so does its timer.
    sendLate(late, anHourAgo, FiscalMode::Contingency);
    await(engine().syncNow());
    await(fiscal->reconcile(deviceId));
    await(countdown.model.whenIdle());
    EXPECT_EQ(countdown.model.backlog(), fiscal::ContingencyBacklog{});
    EXPECT_EQ(countdown.model.text(), QString());
    EXPECT_FALSE(countdown.model.critical());
    // With nothing waiting there is no text left to change, so a timer still armed would only wake
    // the model for nothing.
    EXPECT_EQ(countdown.timers.pending(), 0U);
}

// Ways the terminal falls back to contingency while notes are still owed.
enum class Cutoff { Offline, SessionExpired };

class FiscalServiceCutOffTest : public FiscalServiceTest,
                                public ::testing::WithParamInterface<Cutoff> {
protected:
    void cutOff() {
        // Called once the sales are completed, as completing them needs the logged-in user and, in
        // the session case, their events are what the refused push carries.
        if (GetParam() == Cutoff::Offline) {
            terminal->connectivity->setOnline(false);
            // The network monitor takes in the new connectivity through a check, so the snapshot
            // is read only after it.
            await(terminal->network().checkNow());
            ASSERT_FALSE(terminal->network().snapshot().cloudReachable);
            return;
        }
        // The server ends the session while the terminal still reaches it.
        fault({{"path", kPushPath},
               {"status", 401},
               {"body", QJsonObject{{"type", "about:blank"},
                                    {"title", "x"},
                                    {"status", 401},
                                    {"code", "SESSION_REVOKED"}}}});
        // This cycle's push receives the 401, and its SESSION_REVOKED code is what moves the
        // tokens to Expired.
        await(engine().syncNow());
        ASSERT_EQ(terminal->services().tokens->state(), identity::TokenState::Expired);
        // With the cloud still reachable, the contingency mode the test then sees must come from
        // the expired session and not from the network.
        ASSERT_TRUE(terminal->network().snapshot().cloudReachable);
    }
};

TEST_P(FiscalServiceCutOffTest, TheModeIsContingencyAndReconcileAsksNothing) {
    completeSale(FiscalMode::Normal);
    completeSale(FiscalMode::Contingency);
    cutOff();
    // Drops the traffic of the cut-off itself, among it the refused push, so that the empty list
    // below speaks for reconcile alone.
    requests.clear();

    EXPECT_EQ(fiscal->mode(), FiscalMode::Contingency);
    EXPECT_EQ(await(fiscal->reconcile(deviceId)), 0);
    EXPECT_EQ(requests, QStringList());
    // Sales of both modes are owed a note and counted, and the count can be had while the terminal
    // is cut off.
    EXPECT_EQ(await(fiscal->pendingCount(deviceId)), 2);
}

INSTANTIATE_TEST_SUITE_P(Cutoffs, FiscalServiceCutOffTest,
                         ::testing::Values(Cutoff::Offline, Cutoff::SessionExpired),
                         [](const auto& test) {
                             // Becomes the end of the test's name, where GoogleTest accepts only
                             // letters, digits and underscores.
                             return test.param == Cutoff::Offline ? "offline" : "sessionExpired";
                         });

}  // namespace
