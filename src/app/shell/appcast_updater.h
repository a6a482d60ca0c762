#pragma once

#include "app/shell/appcast.h"
#include "app/shell/update_framework.h"
#include "core/support/task_handle.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace quillet {

// Updates an installation that owns its files from an appcast feed: reads the
// feed, downloads the newest build beside the installed file, and offers it
// for installing only when its length is the one the feed declares and its
// Ed25519 signature checks out against the configured public key. Installing
// replaces the installed file in one rename; until then the running copy is
// untouched, and a failed or refused download is deleted.
class AppcastUpdater : public QObject, public UpdateFramework {
    Q_OBJECT
public:
    struct Configuration {
        QUrl feed;
        QByteArray publicKey; // 32 bytes
        QString installPath;
        QString currentVersion;
    };

    // `afterInstall` runs once the new build has replaced `installPath`
    // (the app starts it and quits).
    AppcastUpdater(Configuration configuration, QNetworkAccessManager *network,
                   std::function<void(const QString &installPath)> afterInstall, QObject *parent = nullptr);
    ~AppcastUpdater() override;

    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }
    void start() override;
    void checkInBackground() override;
    void checkByUser() override { checkInBackground(); }
    bool sessionInProgress() const override { return m_session && !m_session.isFinished(); }

    // Where a download waits until it is installed.
    QString downloadPath() const;

    // The largest build it will download.
    static constexpr qint64 maxDownloadBytes = qint64(1) << 30;
    static constexpr qint64 maxFeedBytes = 1 << 20;

    // Whether `signature` is a valid Ed25519 signature by `publicKey` over
    // the bytes of the file at `path`.
    static bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey);

private:
    QCoro::Task<> runCheck(CancellationToken token);
    QCoro::Task<> download(const AppcastItem &item, CancellationToken token);
    void install(const QString &version);
    void abort(const QString &error);

    Configuration m_configuration;
    QNetworkAccessManager *m_network;
    std::function<void(const QString &)> m_afterInstall;
    Callbacks m_callbacks;
    TaskHandle<> m_session;
    bool m_started = false;
};

} // namespace quillet
