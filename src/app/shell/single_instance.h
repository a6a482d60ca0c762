#pragma once

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

namespace quillet {

// Keeps one running copy of the app per session. The first launch listens on
// a local socket in the user's runtime folder; a later launch hands its links
// (or a plain "bring yourself forward") to it and exits, so a second set of
// desktop windows is never opened.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this process is the running app
        forwarded, // the running app took the links; this process should exit
        failed     // neither: no socket could be opened (the app runs alone)
    };

    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // "<runtime folder>/<app id>.instance".
    static QString defaultSocketPath();

    // Becomes the running instance, or hands `links` to the one already
    // running. Blocks for at most about `timeoutMs` (it runs before the event
    // loop starts).
    Role claim(const QList<QUrl> &links, int timeoutMs = 3000);

    QString socketPath() const { return m_path; }

    // Limits on what a second launch may hand over.
    static constexpr qsizetype maxMessageBytes = 64 * 1024;
    static constexpr qsizetype maxLinks = 16;

signals:
    // Links from a later launch, in its order; empty when it had none, which
    // asks the running app to come forward.
    void linksReceived(const QList<QUrl> &links);

private:
    bool forward(const QList<QUrl> &links, int timeoutMs);
    void accept();

    QString m_path;
    QLocalServer m_server;
};

} // namespace quillet
