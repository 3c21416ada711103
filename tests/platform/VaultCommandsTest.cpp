/*
 * Checks vault commands through rows of data: a Step holds one command and its expected Outcome,
 * and run() turns the awaited result or the thrown error into an Outcome to compare. One contract
 * sequence runs against both the fake and the keychain client; its steps share a vault, so their
 * order matters. Other tests make the fake fail on demand, check that it answers asynchronously,
 * and run the keychain client in child processes that have no usable session bus.
 */
#include <gtest/gtest.h>

#include <QUuid>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "platform/KeychainVaultCommands.h"
#include "platform/VaultProbe.h"
#include "support/Await.h"
#include "support/FakeVaultCommands.h"
#include "support/SecretServiceSession.h"

namespace trelva::platform {
namespace {

using testing::await;

// These texts are compared in full with the text of the thrown error, so rewording a message in
// the commands breaks these tests.
const QString kInvalidKey = QStringLiteral("chave inválida");
const QString kUnavailable = QStringLiteral("cofre indisponível");
const QString kTooLarge = QStringLiteral("valor grande demais");
const QString kReadFailed = QStringLiteral("falha ao ler o cofre");
const QString kWriteFailed = QStringLiteral("falha ao gravar no cofre");
const QString kDeleteFailed = QStringLiteral("falha ao apagar do cofre");

// What one command gave back.
struct Outcome {
    // Value with an empty text and Null are different outcomes: a stored empty string must not
    // pass for a missing entry.
    enum Kind { Done, Value, Null, Error } kind = Done;
    QString text;
    bool operator==(const Outcome&) const = default;
};
Outcome done() {
    return {Outcome::Done, {}};
}
Outcome value(QString text) {
    return {Outcome::Value, std::move(text)};
}
Outcome null() {
    return {Outcome::Null, {}};
}
Outcome error(QString text) {
    return {Outcome::Error, std::move(text)};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Outcome.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    // Indexed by Outcome::Kind, so the names must follow the order of the enumerators.
    static constexpr const char* kKinds[] = {"done", "value", "null", "error"};
    *out << kKinds[outcome.kind];
    // Long texts are cut to 40 units but keep their real length in the message: a 1000-unit value
    // prints its first 40 units and "(1000 units)".
    if (!outcome.text.isEmpty()) {
        *out << " \"" << outcome.text.left(40).toStdString()
             << (outcome.text.size() > 40 ? "…" : "") << "\" (" << outcome.text.size() << " units)";
    }
}

enum class Op { Get, Set, Delete };

struct Step {
    const char* what;
    Op op;
    QString key;
    // Read only for Op::Set; Get and Delete ignore it.
    QString value = {};
    // Rows that leave this out, such as the cleanup deletes, still check that the command
    // succeeds.
    Outcome expected = done();
};

// Only VaultCommandError becomes an Outcome; an exception of another type leaves this function.
Outcome run(VaultCommands& vault, const Step& step) {
    try {
        switch (step.op) {
            case Op::Get: {
                const auto stored = await(vault.secureStoreGet(step.key));
                return stored ? value(*stored) : null();
            }
            case Op::Set:
                await(vault.secureStoreSet(step.key, step.value));
                return done();
            case Op::Delete:
                await(vault.secureStoreDelete(step.key));
                return done();
        }
    } catch (const VaultCommandError& failure) {
        return error(failure.text());
    }
    // Reached only when op holds none of the enumerators.
    return error(QStringLiteral("unknown operation"));
}

void runSteps(VaultCommands& vault, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        // EXPECT lets the sequence go on after a mismatch, so one failed write can also show up in
        // the later steps that read its key.
        EXPECT_EQ(run(vault, step), step.expected) << step.what;
    }
}

QString beer(qsizetype count) {
    return QString::fromUcs4(U"\U0001F37A").repeated(count);  // outside the BMP: 2 UTF-16 units
}

// A new UUID on each call keeps the entries of one test apart from those of other tests and from
// leftovers of an interrupted run.
QString scratchService() {
    return QStringLiteral("br.com.trelva.pdv.tests.") +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The limits, the order of the checks and the meaning of a missing entry, as one sequence
// against one vault.
std::vector<Step> contractSteps() {
    // The key limit counts UTF-8 bytes: 'k' takes one and 'ç' two, so 128 and 64 characters both
    // give 128 bytes, while 65 'ç' give 130.
    const QString ascii128(128, u'k');
    const QString twoByte64(64, u'ç');
    // The sentence has 32 characters, so 40 copies make 1280, cut to 1000. That is 2000 UTF-16
    // bytes, below the 2560-byte cap, so only the character limit is at stake.
    const QString text1000 =
        QStringLiteral("Cerveja gelada, açaí e cachaça. ").repeated(40).left(1000);
    // Reads depend on the writes above them. The two size limits count differently: beer(1000) is
    // 1000 characters, which passes the character limit, but 4000 UTF-16 bytes, so it fails as a
    // write. beer(640) is exactly 2560 bytes and beer(641) is 2564. A new key written here needs
    // its own cleanup row.
    return {
        {"128 ASCII bytes make a valid key", Op::Set, ascii128, "v", done()},
        {"the 128-byte key reads back", Op::Get, ascii128, {}, value("v")},
        {"129 bytes: set refused", Op::Set, QString(129, u'k'), "v", error(kInvalidKey)},
        {"129 bytes: get refused", Op::Get, QString(129, u'k'), {}, error(kInvalidKey)},
        {"129 bytes: delete refused", Op::Delete, QString(129, u'k'), {}, error(kInvalidKey)},
        {"empty key: set refused", Op::Set, "", "v", error(kInvalidKey)},
        {"empty key: get refused", Op::Get, "", {}, error(kInvalidKey)},
        {"empty key: delete refused", Op::Delete, "", {}, error(kInvalidKey)},
        {"64 two-byte characters are 128 bytes", Op::Set, twoByte64, "w", done()},
        {"the two-byte key reads back", Op::Get, twoByte64, {}, value("w")},
        {"65 two-byte characters are too long", Op::Set, QString(65, u'ç'), "w",
         error(kInvalidKey)},
        {"1000 characters are stored", Op::Set, "long", text1000, done()},
        {"1000 characters read back whole", Op::Get, "long", {}, value(text1000)},
        {"1001 characters are refused", Op::Set, "long", text1000 + u'!', error(kTooLarge)},
        {"the size is decided before the key", Op::Set, "", text1000 + u'!', error(kTooLarge)},
        {"a refused value leaves the entry as it was", Op::Get, "long", {}, value(text1000)},
        {"1000 characters outside the BMP exceed the secret cap", Op::Set, "astral", beer(1000),
         error(kWriteFailed)},
        {"a refused write creates nothing", Op::Get, "astral", {}, null()},
        {"exactly 2560 UTF-16 bytes fit", Op::Set, "astral", beer(640), done()},
        {"the astral value reads back", Op::Get, "astral", {}, value(beer(640))},
        {"2564 UTF-16 bytes do not", Op::Set, "astral", beer(641), error(kWriteFailed)},
        {"an empty value is a value", Op::Set, "empty", "", done()},
        {"the empty value reads back", Op::Get, "empty", {}, value("")},
        {"a key never written reads null", Op::Get, "never", {}, null()},
        {"deleting it succeeds", Op::Delete, "never", {}, done()},
        {"deleting it again succeeds", Op::Delete, "never", {}, done()},
        {"first write", Op::Set, "twice", "primeiro", done()},
        {"second write", Op::Set, "twice", "segundo", done()},
        {"only the second value remains", Op::Get, "twice", {}, value("segundo")},
        {"a written entry is deleted", Op::Delete, "twice", {}, done()},
        {"and is gone", Op::Get, "twice", {}, null()},
        {"cleanup", Op::Delete, ascii128},
        {"cleanup", Op::Delete, twoByte64},
        {"cleanup", Op::Delete, "long"},
        {"cleanup", Op::Delete, "astral"},
        {"cleanup", Op::Delete, "empty"},
    };
}

enum class Backend { Fake, SecretService };

// The result also ends the name of each parameterised test, so it may hold only letters, digits
// and underscores.
void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Fake ? "Fake" : "SecretService");
}

class VaultContract : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Fake) {
            m_vault = std::make_unique<FakeVaultCommands>(scratchService());
            return;
        }
        // Only the keychain client needs a session; the fake has already returned.
        TRELVA_REQUIRE_SECRET_SERVICE_SESSION();
        m_vault = std::make_unique<KeychainVaultCommands>(scratchService());
    }

    std::unique_ptr<VaultCommands> m_vault;
};

TEST_P(VaultContract, KeepsTheLimitsAndOrderOfChecks) {
    runSteps(*m_vault, contractSteps());
}

TEST_P(VaultContract, ProbeFindsAWorkingVaultAndLeavesNoEntry) {
    EXPECT_TRUE(await(isVaultAvailable(*m_vault)));
    // The key has to match the one the probe writes; with any other key this read would give null
    // without proving anything.
    EXPECT_EQ(run(*m_vault, {"probe entry", Op::Get, "vault-probe"}), null());
}

INSTANTIATE_TEST_SUITE_P(Vaults, VaultContract,
                         ::testing::Values(Backend::Fake, Backend::SecretService),
                         [](const auto& param) { return ::testing::PrintToString(param.param); });

// Failures on demand: each row sets the fake up, runs one command against a vault holding
// "k" = "antes", and checks the outcome and what the vault holds afterwards.
struct FailureCase {
    const char* what;
    std::function<void(FakeVault&)> arrange;
    Step step;
    // Defaults to the seeded value, so a row names it only when its command changes the entry. An
    // empty text stands for a deleted entry.
    QString keptUnderK = QStringLiteral("antes");
};

TEST(FakeVaultFailures, GiveTheirTextsAfterTheEarlierChecks) {
    // The inner lambda captures op by value because it is called after this outer call has
    // returned.
    const auto failAll = [](FakeVault::Operation op) {
        return [op](FakeVault& vault) { vault.failAll(op); };
    };
    const auto unavailable = [](FakeVault& vault) { vault.setUnavailable(true); };
    // Two rows fix the order of checks: size, then key, then availability. The oversized value
    // comes with an empty key and an unavailable vault and still gives kTooLarge. The steps' own
    // labels stay empty because the row's label is printed.
    const std::vector<FailureCase> cases = {
        {"unavailable: get", unavailable, {"", Op::Get, "k", {}, error(kUnavailable)}},
        {"unavailable: set", unavailable, {"", Op::Set, "k", "novo", error(kUnavailable)}},
        {"unavailable: delete", unavailable, {"", Op::Delete, "k", {}, error(kUnavailable)}},
        {"an invalid key comes first", unavailable, {"", Op::Get, "", {}, error(kInvalidKey)}},
        {"an oversized value comes first",
         unavailable,
         {"", Op::Set, "", QString(1001, u'x'), error(kTooLarge)}},
        {"read failure",
         failAll(FakeVault::Operation::Read),
         {"", Op::Get, "k", {}, error(kReadFailed)}},
        {"write failure changes nothing",
         failAll(FakeVault::Operation::Write),
         {"", Op::Set, "k", "novo", error(kWriteFailed)}},
        {"delete failure keeps the entry",
         failAll(FakeVault::Operation::Remove),
         {"", Op::Delete, "k", {}, error(kDeleteFailed)}},
        {"a rule for another key leaves this one alone",
         [](FakeVault& vault) {
             // The rule matches "outra" only, so the write to "k" goes through and "novo" is kept.
             vault.failWhen(FakeVault::Operation::Write,
                            [](const QString& key) { return key == "outra"; });
         },
         {"", Op::Set, "k", "novo", done()},
         "novo"},
        {"an empty rule lifts the failure",
         [](FakeVault& vault) {
             vault.failAll(FakeVault::Operation::Remove);
             // The empty function replaces the rule that failAll has just set for the same
             // operation.
             vault.failWhen(FakeVault::Operation::Remove, {});
         },
         {"", Op::Delete, "k", {}, done()},
         {}},
    };
    for (const FailureCase& row : cases) {
        // A new fake for each row keeps one row's failure rules out of the next.
        FakeVaultCommands vault;
        // Seeded before arrange, since afterwards this write would itself fail in the rows that
        // block writes.
        await(vault.secureStoreSet("k", "antes"));
        row.arrange(vault.vault());
        EXPECT_EQ(run(vault, row.step), row.step.expected) << row.what;
        // Asks the fake directly, because secureStoreGet would fail in the rows where the vault is
        // unavailable or reads are broken.
        EXPECT_EQ(vault.storedSecret("k").value_or(QString()), row.keptUnderK) << row.what;
    }
}

TEST(FakeVaultFailures, MakeTheProbeSayUnavailable) {
    const std::vector<std::pair<const char*, std::function<void(FakeVault&)>>> cases = {
        {"unavailable", [](FakeVault& vault) { vault.setUnavailable(true); }},
        {"writes fail", [](FakeVault& vault) { vault.failAll(FakeVault::Operation::Write); }},
        {"reads fail", [](FakeVault& vault) { vault.failAll(FakeVault::Operation::Read); }},
    };
    for (const auto& [what, arrange] : cases) {
        FakeVaultCommands vault;
        arrange(vault.vault());
        EXPECT_FALSE(await(isVaultAvailable(vault))) << what;
    }
}

TEST(FakeVault, AnswersOnALaterTurnOfTheEventLoop) {
    FakeVaultCommands vault;
    auto pending = vault.secureStoreSet("k", "v");
    // Looked at before the event loop gets a turn, so a command that finished inside the call
    // would fail here.
    EXPECT_FALSE(pending.isReady());
    await(std::move(pending));
    EXPECT_EQ(vault.storedKeys(), QStringList{"k"});
}

// Runs in the child process: every command and the probe over the real vault client must
// report an unavailable vault. Differences go to stderr, where the death test shows them.
bool everyCommandSaysUnavailable() {
    KeychainVaultCommands vault(scratchService());
    bool unavailable = true;
    // The steps' own expected outcome is not used here; each result is compared with kUnavailable
    // below.
    for (const Step& step : {Step{"get", Op::Get, "k"}, Step{"set", Op::Set, "k", "v"},
                             Step{"delete", Op::Delete, "k"}}) {
        const Outcome outcome = run(vault, step);
        if (outcome != error(kUnavailable)) {
            // Goes on instead of returning, so the child's output lists each command that differs.
            unavailable = false;
            std::cerr << step.what << ": " << ::testing::PrintToString(outcome) << "\n";
        }
    }
    if (await(isVaultAvailable(vault))) {
        unavailable = false;
        std::cerr << "the probe found a vault\n";
    }
    return unavailable;
}

// The real vault client when no Secret Service can answer. QtKeychain and D-Bus pick the bus
// address once per process, so each case runs in a fresh child process.
TEST(KeychainWithoutVault, EveryCommandSaysTheVaultIsUnavailable) {
    // The threadsafe style starts the test binary again for the child instead of only forking, so
    // no bus state is inherited from the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::pair<const char*, const char*>> buses = {
        {"the bus socket is dead", "unix:path=/nonexistent/trelva-no-bus"},
        {"there is no bus address", nullptr},
    };
    for (const auto& [what, address] : buses) {
        SCOPED_TRACE(what);
        // Called inside the death-test statement, so the parent's environment stays as it was.
        const auto useBus = [address] {
            if (address) {
                qputenv("DBUS_SESSION_BUS_ADDRESS", address);
            } else {
                // A null address removes the variable, which is a different case from setting it
                // to an empty string.
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            }
        };
        // The comma sets the bus address before the first vault call. _Exit skips static
        // destructors and exit handlers, so the status depends on the check alone: 0 when
        // everything reported unavailable. The empty pattern accepts any error output.
        EXPECT_EXIT((useBus(), std::_Exit(everyCommandSaysUnavailable() ? 0 : 1)),
                    ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace trelva::platform
