#include "single_instance.h"

#include "app/shell/command_line.h"
#include "core/app_folder.h"
#include "core/support/logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

namespace {
// One line per link, then an empty line; the running copy answers "ok".
constexpr char endOfLinks[] = "\n";
constexpr char answer[] = "ok\n";

QString appId()
{
    return AppFolder::runningBundleID().value_or(QStringLiteral("com.hallowby.plimsy"));
}

// The user id of the process at the other end of a connected local socket,
// as the kernel recorded it at connect() or listen() time.
std::optional<uid_t> peerUid(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

QString describeUser(std::optional<uid_t> uid)
{
    return uid ? QStringLiteral("user id %1").arg(*uid) : QStringLiteral("an unknown user");
}
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), m_path(std::move(socketPath)), m_server(new QLocalServer)
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // On the server's own thread once it serves there.
    connect(m_server, &QLocalServer::newConnection, m_server, [this, server = m_server] { accept(*server); });
}

SingleInstance::~SingleInstance()
{
    stopListening();
}

void SingleInstance::stopListening()
{
    QLocalServer *server = std::exchange(m_server, nullptr);
    if (!server)
        return;
    // The server goes on its own thread (closing it removes the socket
    // file), then the thread ends.
    if (m_serving.isRunning()) {
        QMetaObject::invokeMethod(
            server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        m_serving.quit();
        m_serving.wait();
    } else {
        delete server;
    }
}

void SingleInstance::serveAside()
{
    m_serving.setObjectName(QStringLiteral("hand-over"));
    m_server->moveToThread(&m_serving);
    m_serving.start();
}

bool SingleInstance::isPrivateFolder(const QString &folder, QString *why)
{
    const auto refuse = [why](QString reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };
    struct stat info {};
    // lstat: a link could point anywhere, and be pointed elsewhere later.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(info.st_mode))
        return refuse(QStringLiteral("it is a symbolic link"));
    if (!S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("it is not a folder"));
    if (info.st_uid != ::geteuid())
        return refuse(QStringLiteral("it belongs to user id %1").arg(info.st_uid));
    if ((info.st_mode & 077) != 0)
        return refuse(
            QStringLiteral("its mode is %1, not 0700").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return true;
}

QString SingleInstance::defaultSocketPath()
{
    const QString name = appId() + QStringLiteral(".instance");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString why;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        if (isPrivateFolder(runtime, &why))
            return runtime + u'/' + name;
        qCInfo(lcApp).noquote()
            << QStringLiteral("single instance: the runtime folder %1 is not private (%2)").arg(runtime, why);
    }
    // No private runtime folder: one of this user's own in the temporary
    // folder, never the shared temporary folder itself.
    const QString own = QDir::tempPath() + u'/' + appId() + u'-' + QString::number(::geteuid());
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcApp).noquote() << QStringLiteral(
                                          "single instance: could not create %1 (%2); running without "
                                          "hand-over")
                                          .arg(own, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (!isPrivateFolder(own, &why)) {
        qCWarning(lcApp).noquote() << QStringLiteral(
                                          "single instance: %1 is not this user's private folder (%2); "
                                          "running without hand-over")
                                          .arg(own, why);
        return {};
    }
    return own + u'/' + name;
}

SingleInstance::Role SingleInstance::claim(const QList<QUrl> &links, int timeoutMs)
{
    if (m_path.isEmpty() || !m_server)
        return Role::failed;
    const QString folder = QFileInfo(m_path).absolutePath();
    QString why;
    if (!isPrivateFolder(folder, &why)) {
        qCWarning(lcApp).noquote() << QStringLiteral(
                                          "single instance: %1 is not this user's private folder (%2); "
                                          "running without hand-over")
                                          .arg(folder, why);
        return Role::failed;
    }
    // Two launches at once must not both decide they are first: the lock makes
    // "is anyone listening? if not, listen" one step. It is held for that step
    // only, never while a running copy is slow to answer, so a third launch
    // is not kept from the socket by a second one that is handing over.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(0); // a lock whose process has gone is taken over all the same
    QDeadlineTimer patience(lockPatienceMs);
    QLocalSocket socket;
    for (;;) {
        if (lock.tryLock(lockAttemptMs)) {
            const Reached reached = reachRunningCopy(socket, timeoutMs);
            if (reached == Reached::nobody) {
                // Nobody answered: any socket file left there is stale.
                QLocalServer::removeServer(m_path);
                if (!m_server->listen(m_path)) {
                    qCWarning(lcApp) << "single instance: could not listen:" << m_server->errorString();
                    return Role::failed;
                }
                serveAside();
                return Role::primary;
            }
            lock.unlock();
            if (reached == Reached::stranger)
                return Role::failed;
            break;
        }
        // The lock is busy: a copy may be listening already, which takes the
        // links without the lock. Otherwise another launch is between its
        // look and its listen; wait for it rather than start unclaimed.
        const Reached reached = reachRunningCopy(socket, std::min(timeoutMs, lockAttemptMs));
        if (reached == Reached::stranger)
            return Role::failed;
        if (reached == Reached::running)
            break;
        if (patience.hasExpired()) {
            qCWarning(lcApp) << "single instance: could not take the launch lock";
            return Role::failed;
        }
    }
    handOver(socket, links, timeoutMs);
    // It was there and listening: do not start a second copy either way.
    return Role::forwarded;
}

SingleInstance::Reached SingleInstance::reachRunningCopy(QLocalSocket &socket, int timeoutMs)
{
    socket.abort();
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(std::min(timeoutMs, 1000)))
        return Reached::nobody;
    // Checked before a byte is written: the links may carry a join token.
    if (const auto uid = peerUid(socket.socketDescriptor()); uid != ::geteuid()) {
        qCWarning(lcApp).noquote() << QStringLiteral(
                                          "single instance: the copy listening at %1 belongs to %2; "
                                          "handing it nothing and running without hand-over")
                                          .arg(m_path, describeUser(uid));
        socket.abort();
        return Reached::stranger;
    }
    return Reached::running;
}

void SingleInstance::handOver(QLocalSocket &socket, const QList<QUrl> &links, int timeoutMs)
{
    QByteArray message;
    for (const QUrl &link : links)
        message += link.toEncoded() + '\n';
    message += endOfLinks;
    socket.write(message);
    socket.flush();
    QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
            break;
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    // A copy still busy starting reads the links from its socket once its
    // event loop runs, after this process has gone.
    if (socket.readLine() != answer)
        qCWarning(lcApp) << "single instance: the running copy did not answer in time";
}

void SingleInstance::accept(QLocalServer &server)
{
    while (QLocalSocket *socket = server.nextPendingConnection()) {
        if (const auto uid = peerUid(socket->socketDescriptor()); uid != ::geteuid()) {
            qCWarning(lcApp).noquote()
                << QStringLiteral("single instance: refused a hand-over from %1").arg(describeUser(uid));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QLocalSocket> guard(socket);
        // Read and answered here, on the server's thread; only the links go
        // to the app's.
        connect(socket, &QLocalSocket::readyRead, socket, [this, guard, buffer] {
            if (!guard)
                return;
            *buffer += guard->readAll();
            if (buffer->size() > maxMessageBytes) {
                qCWarning(lcApp) << "single instance: dropped an oversized hand-over";
                guard->abort();
                return;
            }
            const qsizetype end = buffer->indexOf("\n\n") >= 0 ? buffer->indexOf("\n\n") + 1
                                  : buffer->startsWith('\n')   ? 0
                                                               : -1;
            if (end < 0)
                return;
            QList<QUrl> links;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            for (const QByteArray &line : lines) {
                if (line.isEmpty())
                    continue;
                const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
                if (!linkKind(url)) {
                    qCWarning(lcApp) << "single instance: ignored a hand-over that is not a link";
                    continue;
                }
                if (links.size() < maxLinks)
                    links.append(url);
            }
            // Queued on the owner's thread before the launch hears "ok": once
            // it has, the links are this copy's to act on, whatever happens
            // to the launch.
            QMetaObject::invokeMethod(
                this, [this, links] { receive(links); }, Qt::QueuedConnection);
            guard->write(answer);
            guard->flush();
            guard->disconnectFromServer();
        });
    }
}

void SingleInstance::receive(const QList<QUrl> &links)
{
    m_held.append(links);
    if (m_delivering)
        deliverHeld();
}

void SingleInstance::deliverLinks()
{
    m_delivering = true;
    deliverHeld();
}

void SingleInstance::deliverHeld()
{
    // Each is taken off before it is emitted: a receiver that runs the event
    // loop meanwhile (a dialog) may deliver the next ones itself, and each
    // still goes once, in the order they came.
    while (!m_held.isEmpty())
        emit linksReceived(m_held.takeFirst());
}

} // namespace quillet
