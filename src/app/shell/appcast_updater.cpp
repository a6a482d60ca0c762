/*
 * Runs one update session at a time, as a coroutine that goes from feed to download to an offer.
 * start() has to succeed first, since until then a check does nothing. runCheck() reads the feed,
 * picks a build and hands it to download(), which writes, measures and verifies the file before
 * giving the ready callback a closure that calls install(). Failures that a session reports go
 * through abort() to the aborted callback instead of being thrown.
 */
#include "appcast_updater.h"

#include "app/shell/install_location.h"
#include "core/support/http_get.h"
#include "core/support/logging.h"
#include "core/support/network_await.h"
#include "core/support/transport_error.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <sodium.h>

#include <cstdio>

namespace quillet {

AppcastUpdater::AppcastUpdater(Configuration configuration, QNetworkAccessManager *network,
                               std::function<void(const QString &)> afterInstall, QObject *parent)
    : QObject(parent), m_configuration(std::move(configuration)), m_network(network),
      m_afterInstall(std::move(afterInstall))
{
}

AppcastUpdater::~AppcastUpdater()
{
    m_session.cancel();
}

// For an install path of /opt/quillet/app this gives /opt/quillet/.app.update; start(), download()
// and install() each work out the same name here, so none of them has to store it.
QString AppcastUpdater::downloadPath() const
{
    const QFileInfo install(m_configuration.installPath);
    // Beside the installed file, so installing is one rename on one file system.
    return install.absolutePath() + QStringLiteral("/.") + install.fileName() + QStringLiteral(".update");
}

// Throws UpdateError at the first requirement that is not met. m_started is set last, so after a
// throw the checks stay off and start() may be called again.
void AppcastUpdater::start()
{
    if (m_started)
        return;
    if (sodium_init() < 0)
        throw UpdateError(QStringLiteral("the signature library did not start"));
    if (!m_configuration.feed.isValid() || m_configuration.feed.isEmpty())
        throw UpdateError(QStringLiteral("no update feed is set"));
    if (!Appcast::isAllowedSource(m_configuration.feed))
        throw UpdateError(QStringLiteral("the update feed must be an https address"));
    if (m_configuration.publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        throw UpdateError(QStringLiteral("no update signing key is set"));
    if (!InstallLocation::ownsItsFiles(m_configuration.installPath))
        throw UpdateError(QStringLiteral("this copy is installed by the system and updates with it"));
    // A download left by an earlier run that never installed.
    QFile::remove(downloadPath());
    m_started = true;
}

void AppcastUpdater::checkInBackground()
{
    // A check asked for while one runs is dropped, not queued; two sessions would write to the
    // same download path.
    if (!m_started || sessionInProgress())
        return;
    QPointer<AppcastUpdater> self(this);
    m_session = spawn([self](CancellationToken token) -> QCoro::Task<> {
        if (self)
            co_await self->runCheck(token);
    });
}

QCoro::Task<> AppcastUpdater::runCheck(CancellationToken token)
{
    // The updater can be destroyed while the feed is awaited. self then reads null, which is why
    // the code after the wait tests it before touching a member.
    QPointer<AppcastUpdater> self(this);
    QNetworkRequest request(m_configuration.feed);
    request.setTransferTimeout(60'000);
    HttpAnswer answer;
    try {
        // Capped as it arrives: a feed is a few kilobytes.
        answer = co_await httpGet(*m_network, request, token, maxFeedBytes);
    } catch (const AnswerTooLargeError &) {
        if (self)
            self->abort(
                QStringLiteral("the update feed is larger than %1 bytes; it was not read").arg(maxFeedBytes));
        co_return;
    } catch (const TransportError &error) {
        if (self)
            self->abort(QStringLiteral("the update feed could not be read: ") +
                        QString::fromUtf8(error.what()));
        co_return;
    }
    if (!self)
        co_return;
    if (!answer.isSuccess()) {
        abort(QStringLiteral("the update feed answered %1").arg(answer.status.value_or(0)));
        co_return;
    }
    std::optional<AppcastItem> item;
    try {
        item = Appcast::newest(Appcast::parse(answer.body), m_configuration.currentVersion);
    } catch (const AppcastError &error) {
        abort(error.description());
        co_return;
    }
    if (!item)
        co_return;
    if (!Appcast::isAllowedSource(item->url)) {
        abort(QStringLiteral("build %1 is not offered over https").arg(item->version));
        co_return;
    }
    // Bounds the declared length, with exactly 1,073,741,824 bytes still accepted; download() then
    // holds the transfer to the declared length, so the two together cap what reaches the disk.
    if (item->length > maxDownloadBytes) {
        abort(QStringLiteral("build %1 is too large").arg(item->version));
        co_return;
    }
    if (m_callbacks.found)
        m_callbacks.found(item->version);
    co_await download(*item, token);
}

QCoro::Task<> AppcastUpdater::download(const AppcastItem &item, CancellationToken token)
{
    QPointer<AppcastUpdater> self(this);
    const QString path = downloadPath();
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        abort(QStringLiteral("the update could not be saved: ") + file->errorString());
        co_return;
    }
    QNetworkRequest request(item.url);
    // Qt counts this as time without any bytes moving, so a large build may take longer than 60
    // seconds in all.
    request.setTransferTimeout(60'000);
    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    qint64 received = 0;
    bool tooLong = false;
    bool writeFailed = false;
    QNetworkReply *raw = reply.get();
    // Each chunk is counted before it is written: with a declared length of 1000, chunks of 600
    // and 500 make 1100, and the second is refused unwritten. The references point into this
    // coroutine's frame, which stays alive through the wait below.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw] {
        const QByteArray chunk = raw->readAll();
        received += chunk.size();
        if (received > item.length) {
            tooLong = true;
            raw->abort();
            return;
        }
        if (file->write(chunk) != chunk.size()) {
            writeFailed = true;
            raw->abort();
        }
    });
    try {
        co_await awaitReply(raw, token);
    } catch (...) {
        // Whatever is thrown, the partial file goes, but a cancelled session ends without a
        // report.
        file->close();
        QFile::remove(path);
        if (self && !token.isCancelled())
            self->abort(QStringLiteral("the download of build %1 failed").arg(item.version));
        co_return;
    }
    // Bytes that came with no further readyRead are still in the reply and must be counted before
    // the length is compared.
    if (raw->bytesAvailable() > 0) {
        const QByteArray rest = raw->readAll();
        received += rest.size();
        tooLong = tooLong || received > item.length;
        if (!tooLong && file->write(rest) != rest.size())
            writeFailed = true;
    }
    // QFile buffers writes, so a full disk may show only at the flush. Closing comes before
    // verifyFile(), which opens the file again by name.
    const bool flushed = file->flush();
    file->close();
    QString failure;
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The first cause that fits is reported. Aborting a reply also sets an error on it, so tooLong
    // and writeFailed are tested ahead of raw->error(). A missing status reads as 0 and fails the
    // 200 to 299 test.
    if (tooLong)
        failure = QStringLiteral("the download of build %1 is longer than the feed says").arg(item.version);
    else if (writeFailed || !flushed)
        failure = QStringLiteral("the download of build %1 could not be saved").arg(item.version);
    else if (raw->error() != QNetworkReply::NoError || status < 200 || status > 299)
        failure = QStringLiteral("the download of build %1 failed: %2").arg(item.version, raw->errorString());
    else if (received != item.length)
        failure = QStringLiteral("the download of build %1 was cut short (%2 of %3 bytes)")
                      .arg(item.version)
                      .arg(received)
                      .arg(item.length);
    else if (!verifyFile(path, item.signature, m_configuration.publicKey))
        failure = QStringLiteral("the signature of build %1 does not check out").arg(item.version);
    if (!failure.isEmpty()) {
        QFile::remove(path);
        if (self)
            self->abort(failure);
        co_return;
    }
    if (!self)
        co_return;
    // The closure may be called long after this coroutine and its item are gone, so it carries its
    // own copy of the version and a QPointer.
    const QString version = item.version;
    if (m_callbacks.ready)
        m_callbacks.ready(version, [self, version] {
            if (self)
                self->install(version);
        });
}

void AppcastUpdater::install(const QString &version)
{
    const QString path = downloadPath();
    const QString target = m_configuration.installPath;
    if (!QFileInfo::exists(path)) {
        abort(QStringLiteral("build %1 is no longer downloaded").arg(version));
        return;
    }
    // Done before the rename so that the build is already executable when it appears under the
    // target's name; a target of 0644 gives the new file 0744.
    QFile::setPermissions(path, QFile::permissions(target) | QFile::ExeOwner | QFile::ReadOwner);
    // rename(2) replaces the installed file in one step (QFile::rename
    // refuses to replace): a reader sees the old build or the new one.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(path);
        abort(QStringLiteral("build %1 could not be installed").arg(version));
        return;
    }
    if (m_afterInstall)
        m_afterInstall(target);
}

void AppcastUpdater::abort(const QString &error)
{
    if (m_callbacks.aborted)
        m_callbacks.aborted(error);
}

bool AppcastUpdater::verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    // libsodium takes both as bare pointers and reads fixed sizes, so a shorter array would be
    // read past its end.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    if (sodium_init() < 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // Zero bytes cannot be mapped, so an empty file is told apart from a failed mapping and
    // verified as zero bytes at a valid address.
    const uchar *bytes = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && !bytes)
        return false;
    static const unsigned char empty = 0;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       bytes ? bytes : &empty, quint64(size),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

} // namespace quillet
