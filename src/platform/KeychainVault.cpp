/*
 * Runs each vault request as a QtKeychain job and reduces its error to a VaultStatus. The three
 * operations share one path: prepare() sets up the job, finished() starts it and waits, and
 * statusOf() translates the result, asking the vault service itself when the error is ambiguous.
 */
#include "platform/KeychainVault.h"

#include <qt6keychain/keychain.h>

#include "core/NextSignal.h"
#include "platform/VaultServicePresence.h"

namespace trelva::platform {

namespace {

// Each request is its own job, owned by the coroutine frame that awaits it.
void prepare(QKeychain::Job& job, const QString& user) {
    // The job is a local variable of the coroutine, so QtKeychain must not delete it after it
    // finishes.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(user);
}

auto finished(QKeychain::Job& job) {
    QKeychain::Job* started = &job;
    // The pointer is captured by value, because the lambda may run after this function has
    // returned and its locals are gone.
    return core::nextSignal(started, &QKeychain::Job::finished, [started] { started->start(); });
}

QCoro::Task<VaultStatus> statusOf(QKeychain::Error error) {
    switch (error) {
        case QKeychain::NoError:
            co_return VaultStatus::Ok;
        case QKeychain::EntryNotFound:
            co_return VaultStatus::NotFound;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            co_return VaultStatus::Unavailable;
        default:
            // The remaining errors do not tell a refused request from a vault that is not running:
            // if the service answers, the request Failed, otherwise the vault is Unavailable.
            co_return co_await vaultServiceAnswers() ? VaultStatus::Failed
                                                     : VaultStatus::Unavailable;
    }
}

}  // namespace

QCoro::Task<VaultRead> KeychainVault::readSecret(QString service, QString user) {
    QKeychain::ReadPasswordJob job(service);
    prepare(job, user);
    co_await finished(job);
    const VaultStatus status = co_await statusOf(job.error());
    // The text is taken only on Ok; any other status carries an empty string.
    co_return VaultRead{status, status == VaultStatus::Ok ? job.textData() : QString()};
}

QCoro::Task<VaultStatus> KeychainVault::writeSecret(QString service, QString user, QString secret) {
    QKeychain::WritePasswordJob job(service);
    prepare(job, user);
    job.setTextData(secret);
    co_await finished(job);
    co_return co_await statusOf(job.error());
}

QCoro::Task<VaultStatus> KeychainVault::removeSecret(QString service, QString user) {
    QKeychain::DeletePasswordJob job(service);
    prepare(job, user);
    co_await finished(job);
    // Deleting an entry that does not exist reports NotFound and leaves its meaning to the caller.
    co_return co_await statusOf(job.error());
}

}  // namespace trelva::platform
