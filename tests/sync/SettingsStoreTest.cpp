/*
 * Checks where the store's settings come from: a usable record in the local database, or the
 * built-in defaults when there is none or it cannot be used. The tests save or plant records, call
 * load, and compare the snapshot, the values and the number of notifications that follow. Some of
 * them write around the settings store, straight into the database, to plant content that it would
 * then have to refuse.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include "core/Timers.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "sync/SettingsStore.h"

using namespace trelva;
using trelva::testing::await;

namespace {

// Both builders below use this id, so the settings record and the store they describe belong
// together.
const QString kStoreId = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c02");

// The numbers differ from the defaults (24 hours against 72, 50,000 cents against 100,000), so a
// single value tells which of the two decided. The change is applied to the bare groups, before
// they are wrapped with the store id; without one the record is valid as it stands.
QJsonObject settingsJson(const std::function<void(QJsonObject&)>& change = {}) {
    QJsonObject values{
        {"expiryAlerts", QJsonObject{{"criticalDays", 10}, {"warningDays", 30}}},
        {"offline", QJsonObject{{"operatorCredentialTtlHours", 24}}},
        {"cash", QJsonObject{{"maxCountDifferenceCents", 1000}, {"withdrawalAlertCents", 50000}}},
        {"discount", QJsonObject{{"maxPercentWithoutApproval", 5}}},
        {"catalog", QJsonObject{{"public", true}, {"showPrices", true}}},
    };
    if (change) {
        change(values);
    }
    return {{"storeId", kStoreId}, {"values", values}};
}

void setMember(QJsonObject& values, const QString& group, const QString& member,
               const QJsonValue& value) {
    auto object = values.value(group).toObject();
    if (value.isUndefined()) {
        object.remove(member);
    } else {
        object.insert(member, value);
    }
    // The group was taken out as a copy, so it has to be inserted again or the edit would be lost.
    // A group that was absent starts as an empty object and is created here.
    values.insert(group, object);
}

domain::StoreInfo storeInfo(const QString& name) {
    return {kStoreId, QStringLiteral("001"), name, QStringLiteral("America/Sao_Paulo")};
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // The order of the members matters: the database opens inside this folder and the settings
    // store refers to the database. Destruction runs backwards, so the folder is removed last.
    QTemporaryDir dir;
    core::FakeTimers timers;
    storage::LocalDatabase db{timers, {.folder = dir.path()}};
    sync::SettingsStore settings{db};
    int notifications = 0;

    void SetUp() override {
        QObject::connect(&settings, &sync::SettingsStore::snapshotChanged,
                         [this] { ++notifications; });
    }
};

TEST_F(SettingsStoreTest, WithNothingStoredTheDefaultsDecide) {
    const auto snapshot = await(settings.load());
    EXPECT_FALSE(snapshot->store);
    EXPECT_FALSE(snapshot->settings);
    const auto values = settings.values();
    // A limit of 100,000 lets exactly R$ 1.000,00 pass and stops one cent more; the next line does
    // the same at 500 cents.
    EXPECT_GT(100'001, values.cash.withdrawalAlertCents) << "R$ 1.000,01 needs approval";
    EXPECT_GT(501, values.cash.maxCountDifferenceCents) << "501 centavos of difference needs it";
    EXPECT_EQ(values, domain::StoreSettings::defaults().values);
    EXPECT_EQ(settings.ttlHours(), 72);
    EXPECT_EQ(notifications, 1);
}

TEST_F(SettingsStoreTest, ABadStoredRecordIsTakenAsAbsent) {
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"valid", {}, true},
        {"unknown members dropped", [](QJsonObject& v) { setMember(v, "cash", "extra", 1); }, true},
        {"criticalDays not below warningDays",
         [](QJsonObject& v) {
             // Both days are set to 45 because equality is the edge: critical has to be strictly
             // below warning.
             setMember(v, "expiryAlerts", "criticalDays", 45);
             setMember(v, "expiryAlerts", "warningDays", 45);
         },
         false},
        {"missing member",
         [](QJsonObject& v) { setMember(v, "offline", "operatorCredentialTtlHours", {}); }, false},
        {"out of bounds",
         [](QJsonObject& v) { setMember(v, "offline", "operatorCredentialTtlHours", 169); }, false},
        {"wrong type", [](QJsonObject& v) { setMember(v, "catalog", "public", "yes"); }, false},
        {"missing group", [](QJsonObject& v) { v.remove("discount"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same two keys and loads again, so a refused record must also
        // push out the values that the case before it had loaded.
        await(db.kvSet(QStringLiteral("bootstrap.settings"), settingsJson(c.change)));
        await(db.kvSet(QStringLiteral("bootstrap.store"), QJsonArray{}));
        const auto snapshot = await(settings.load());
        EXPECT_FALSE(snapshot->store) << "a store of the wrong shape is absent too";
        EXPECT_EQ(snapshot->settings.has_value(), c.accepted);
        EXPECT_EQ(settings.values().cash.withdrawalAlertCents, c.accepted ? 50'000 : 100'000);
        EXPECT_EQ(settings.ttlHours(), c.accepted ? 24 : 72);
    }
}

TEST_F(SettingsStoreTest, AStoredTextThatIsNotJsonIsTakenAsAbsent) {
    for (const char* key : {"bootstrap.store", "bootstrap.settings"}) {
        SCOPED_TRACE(key);
        // Saving both records on each pass repairs the one that the previous pass broke, so
        // exactly one is broken at each load.
        await(settings.save(storeInfo(QStringLiteral("Loja Centro")),
                            domain::StoreSettings::fromJson(settingsJson()).value()));
        {
            // The broken text goes in through a second connection, since kvSet is given JSON
            // values and not raw text. The block closes that connection before the load.
            SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement update(file, "UPDATE kv SET value = '{broken' WHERE key = ?");
            update.bind(1, key);
            update.exec();
        }
        const auto snapshot = await(settings.load());
        // The two records are judged apart: a broken store leaves the settings in place, and the
        // reverse.
        const bool storeBroken = QLatin1StringView(key) == QLatin1StringView("bootstrap.store");
        EXPECT_EQ(snapshot->store.has_value(), !storeBroken);
        EXPECT_EQ(snapshot->settings.has_value(), storeBroken);
    }
}

TEST_F(SettingsStoreTest, SaveWithoutSettingsKeepsTheHeldOnes) {
    const auto full = domain::StoreSettings::fromJson(settingsJson()).value();
    await(settings.save(storeInfo("Loja Centro"), full));
    await(settings.save(storeInfo("Loja Nova")));
    EXPECT_EQ(settings.snapshot()->store->name, QStringLiteral("Loja Nova"));
    EXPECT_EQ(settings.snapshot()->settings, full);
    // The database is checked as well as the snapshot, because a save without settings could keep
    // them in memory and still wipe the stored record.
    EXPECT_EQ(await(db.kvGet(QStringLiteral("bootstrap.settings"))), QJsonValue(full.toJson()));

    // A fresh start reads back what was written.
    sync::SettingsStore restarted{db};
    const auto snapshot = await(restarted.load());
    EXPECT_EQ(snapshot->store, storeInfo("Loja Nova"));
    EXPECT_EQ(snapshot->settings, full);
}

TEST_F(SettingsStoreTest, ClearForgetsInMemoryOnlyAndEveryPublicationNotifies) {
    const auto full = domain::StoreSettings::fromJson(settingsJson()).value();
    await(settings.save(storeInfo("Loja Centro"), full));
    // The same content is saved twice, giving two notifications; the clear below makes the third.
    await(settings.save(storeInfo("Loja Centro"), full));
    EXPECT_EQ(notifications, 2) << "even a save that changes nothing notifies";
    settings.clear();
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(settings.values(), domain::StoreSettings::defaults().values);
    EXPECT_TRUE(await(db.kvGet(QStringLiteral("bootstrap.settings"))));
    EXPECT_TRUE(await(db.kvGet(QStringLiteral("bootstrap.store"))));
}

}  // namespace
