#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <QTemporaryDir>
#include <variant>

#include "core/Clock.h"
#include "core/Logger.h"
#include "core/Random.h"
#include "domain/SessionRecords.h"
#include "identity/ClockGuard.h"
#include "identity/OfflineCredentialVault.h"
#include "storage/FileSecureStore.h"
#include "support/Await.h"
#include "support/RecordingLogger.h"

namespace trelva::identity {
namespace {

constexpr int kIterations = OfflineCredentialVault::kDefaultIterations;
const QString kCode = QStringLiteral("0123");
const QString kPin = QStringLiteral("123456");

// The floor: one PBKDF2 derivation of a PIN on the calling thread.
void BM_BarePbkdf2(benchmark::State& state) {
    const QByteArray pin = kPin.toUtf8();
    const QByteArray salt(OfflineCredentialVault::kSaltBytes, '\x5a');
    unsigned char out[32];
    for (auto _ : state) {
        const int ok = PKCS5_PBKDF2_HMAC(pin.constData(), static_cast<int>(pin.size()),
                                         reinterpret_cast<const unsigned char*>(salt.constData()),
                                         static_cast<int>(salt.size()), kIterations, EVP_sha256(),
                                         sizeof(out), out);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
}

// A whole offline check as a login runs it: queue, clock guard, encrypted secure-store read,
// the derivation on a worker thread and the hop back to the event loop.
void BM_OfflineVerify(benchmark::State& state) {
    QTemporaryDir folder;
    core::SystemRandom random;
    core::SystemClock clock;
    core::RecordingLogger logger;
    storage::FileSecureStore secureStore(random, {.folder = folder.path()});
    ClockGuard clockGuard(secureStore, clock, logger);
    OfflineCredentialVault vault(secureStore, clockGuard, clock, random, logger, kIterations);
    const domain::OperatorInfo operatorInfo{
        .userId = QStringLiteral("0190a3c4-1111-7000-8000-000000000001"),
        .name = QStringLiteral("Maria Souza"),
        .roleName = QStringLiteral("Supervisor"),
        .permissions = {QStringLiteral("sale:discount_override")}};
    trelva::testing::await(vault.store(kCode, kPin, operatorInfo, 72));

    for (auto _ : state) {
        const auto verification = trelva::testing::await(vault.verify(kCode, kPin));
        if (!std::holds_alternative<offline::Verified>(verification)) {
            state.SkipWithError("the stored credential was not verified");
            break;
        }
    }
}

// Run with --benchmark_enable_random_interleaving=true so both share the machine's load.
BENCHMARK(BM_BarePbkdf2)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineVerify)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelva::identity
