#include "secret_service_keychain.h"

#include "core/support/network_await.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace quillet {

namespace {

template <class Job> std::unique_ptr<Job> makeJob(const QString &service, const QString &account)
{
    auto job = std::make_unique<Job>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

template <class Job> QCoro::Task<> run(Job &job)
{
    auto finished = awaitSignal(&job, &QKeychain::Job::finished);
    job.start();
    co_await finished;
}

} // namespace

QCoro::Task<ItemRead> SecretServiceKeychain::read(QString account)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, account);
    co_await run(*job);
    switch (job->error()) {
    case QKeychain::NoError:
        co_return ItemRead{ItemRead::Data{job->binaryData()}};
    case QKeychain::EntryNotFound:
        co_return ItemRead{ItemRead::Missing{}};
    default:
        co_return ItemRead{ItemRead::Failed{static_cast<int>(job->error())}};
    }
}

QCoro::Task<int> SecretServiceKeychain::write(QString account, QByteArray data)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, account);
    job->setBinaryData(data);
    co_await run(*job);
    // Every failure of the Secret Service path (no bus, no service, a locked
    // keyring) comes back as OtherError (7): the item was not stored.
    co_return static_cast<int>(job->error());
}

QCoro::Task<> SecretServiceKeychain::remove(QString account)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, account);
    co_await run(*job);
}

} // namespace quillet
