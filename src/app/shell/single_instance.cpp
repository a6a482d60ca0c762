#include "single_instance.h"

#include "app/shell/command_line.h"
#include "core/app_folder.h"
#include "core/support/logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>

namespace quillet {

namespace {
// One line per link, then an empty line; the running copy answers "ok".
constexpr char endOfLinks[] = "\n";
constexpr char answer[] = "ok\n";
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), m_path(std::move(socketPath))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString id = AppFolder::runningBundleID().value_or(QStringLiteral("com.hallowby.plimsy"));
    return folder + u'/' + id + QStringLiteral(".instance");
}

SingleInstance::Role SingleInstance::claim(const QList<QUrl> &links, int timeoutMs)
{
    // Two launches at once must not both decide they are first: the lock makes
    // "is anyone listening? if not, listen" one step.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(timeoutMs)) {
        qCWarning(lcApp) << "single instance: could not take the launch lock";
        return Role::failed;
    }
    if (forward(links, timeoutMs))
        return Role::forwarded;
    // Nobody answered: any socket file left there is stale.
    QLocalServer::removeServer(m_path);
    if (!m_server.listen(m_path)) {
        qCWarning(lcApp) << "single instance: could not listen:" << m_server.errorString();
        return Role::failed;
    }
    return Role::primary;
}

bool SingleInstance::forward(const QList<QUrl> &links, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(std::min(timeoutMs, 1000)))
        return false;
    QByteArray message;
    for (const QUrl &link : links)
        message += link.toEncoded() + '\n';
    message += endOfLinks;
    socket.write(message);
    QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
            break;
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    const bool taken = socket.readLine() == answer;
    if (!taken)
        qCWarning(lcApp) << "single instance: the running copy did not take the links";
    // It was there and listening: do not start a second copy either way.
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard, buffer] {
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
            guard->write(answer);
            guard->flush();
            guard->disconnectFromServer();
            emit linksReceived(links);
        });
    }
}

} // namespace quillet
