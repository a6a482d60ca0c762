#include "secret_service_keychain.h"

#include "core/support/logging.h"
#include "core/support/network_await.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>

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
    // An item in a locked keyring is unlocked first, by one prompt however
    // many reads wait for it: QtKeychain would ask once per read (or not at
    // all), and answers a dismissed prompt with "not found", as if the item
    // were not there.
    auto asking = lockedItem(account);
    if (const std::optional<QString> locked = co_await asking) {
        auto unlocking = unlock(*locked);
        if (!co_await unlocking)
            co_return ItemRead{ItemRead::Failed{ItemRead::Failed::stayedLocked}};
    }
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, account);
    co_await run(*job);
    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError)
        co_return ItemRead{ItemRead::Data{job->binaryData()}};
    // Locked again meanwhile: still not a missing item.
    auto askingAgain = lockedItem(account);
    if (co_await askingAgain)
        co_return ItemRead{ItemRead::Failed{ItemRead::Failed::stayedLocked}};
    if (error == QKeychain::EntryNotFound)
        co_return ItemRead{ItemRead::Missing{}};
    co_return ItemRead{ItemRead::Failed{static_cast<int>(error)}};
}

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
constexpr int answerWithinMs = 5000;

QDBusMessage secretsCall(const QString &path, const QString &interface, const QString &method)
{
    return QDBusMessage::createMethodCall(secretsService, path, interface, method);
}

} // namespace

// The Secret Service's answer to a prompt it showed, once it comes.
class SecretPromptAnswer : public QObject {
    Q_OBJECT
public:
    bool dismissed = true;

signals:
    void answered();

public slots:
    void completed(bool wasDismissed, const QDBusVariant &)
    {
        dismissed = wasDismissed;
        emit answered();
    }
};

QCoro::Task<std::optional<QString>> SecretServiceKeychain::lockedItem(QString account) const
{
    // QtKeychain files an item under the attributes "user" (the account)
    // and "server" (the service).
    QDBusMessage search = secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                                      QStringLiteral("org.freedesktop.Secret.Service"),
                                      QStringLiteral("SearchItems"));
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QMap<QString, QString> attributes{{QStringLiteral("user"), account}, {QStringLiteral("server"), m_service}};
    search << QVariant::fromValue(attributes);
    auto calling = QDBusConnection::sessionBus().asyncCall(search, answerWithinMs);
    const QDBusMessage reply = co_await calling;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        co_return std::nullopt;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    if (!unlocked.isEmpty() || locked.isEmpty())
        co_return std::nullopt;
    co_return locked.first().path();
}

QCoro::Task<bool> SecretServiceKeychain::unlock(QString item) const
{
    // One prompt at a time: a read while one is being asked for takes its answer.
    if (const std::shared_ptr<SecretPromptAnswer> asking = m_prompt) {
        auto answered = awaitSignal(asking.get(), &SecretPromptAnswer::answered);
        co_await answered;
        co_return !asking->dismissed;
    }
    const auto answer = std::make_shared<SecretPromptAnswer>();
    m_prompt = answer;
    auto asking = askToUnlock(item);
    const bool unlocked = co_await asking;
    if (m_prompt == answer)
        m_prompt.reset();
    answer->completed(!unlocked, QDBusVariant()); // tells those who wait with it
    co_return unlocked;
}

QCoro::Task<bool> SecretServiceKeychain::askToUnlock(QString item)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage asking = secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                                      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Unlock"));
    asking << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(item)});
    auto calling = bus.asyncCall(asking, answerWithinMs);
    const QDBusMessage reply = co_await calling;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        co_return false;
    if (!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).isEmpty())
        co_return true; // unlocked without asking anyone
    const QString prompt = qdbus_cast<QDBusObjectPath>(reply.arguments().at(1)).path();
    if (prompt.isEmpty() || prompt == QLatin1String("/"))
        co_return false;

    // The person answers the desktop's own prompt, in their own time.
    qCInfo(lcApp).noquote() << QStringLiteral("the keyring is locked: asking the desktop to unlock it");
    const auto completed = std::make_shared<SecretPromptAnswer>();
    if (!bus.connect(secretsService, prompt, QStringLiteral("org.freedesktop.Secret.Prompt"),
                     QStringLiteral("Completed"), completed.get(), SLOT(completed(bool, QDBusVariant))))
        co_return false;
    auto answered = awaitSignal(completed.get(), &SecretPromptAnswer::answered);
    QDBusMessage show =
        secretsCall(prompt, QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Prompt"));
    show << QString();
    auto showing = bus.asyncCall(show, answerWithinMs);
    const QDBusMessage shown = co_await showing;
    if (shown.type() != QDBusMessage::ReplyMessage)
        co_return false;
    co_await answered;
    bus.disconnect(secretsService, prompt, QStringLiteral("org.freedesktop.Secret.Prompt"),
                   QStringLiteral("Completed"), completed.get(), SLOT(completed(bool, QDBusVariant)));
    qCInfo(lcApp).noquote() << (completed->dismissed ? QStringLiteral("the keyring's prompt was dismissed")
                                                     : QStringLiteral("the keyring was unlocked"));
    co_return !completed->dismissed;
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

#include "secret_service_keychain.moc"
