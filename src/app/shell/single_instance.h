#pragma once

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

class QLocalSocket;

namespace quillet {

// Keeps one running copy of the app per session. The first launch listens on
// a local socket in a folder that is provably this user's own; a later launch
// hands its links (or a plain "bring yourself forward") to it and exits, so a
// second set of desktop windows is never opened.
//
// The links can carry secrets (a join link's token), so they never go to
// another user: the socket lives only in a private folder (owned by this
// user, a real folder and not a link, no access for group or others), and
// both ends check the other's user id on the connected socket. When no
// private folder can be had, or the listener belongs to someone else, the app
// runs alone without hand-over rather than talk to a stranger.
//
// The running copy answers on a thread of its own: a later launch hears its
// "ok" at once however busy the app's windows are. "ok" is said only once the
// links are queued on this object's thread; they reach the app
// (linksReceived, on that thread) once it has said it takes them
// (deliverLinks()), however early in its start they came, each hand-over
// exactly once.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this process is the running app
        forwarded, // the running app took the links; this process should exit
        failed     // neither: no private socket could be used (the app runs alone)
    };

    // An empty `socketPath` means no hand-over at all: claim() answers failed.
    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // "<folder>/<app id>.instance", where the folder is $XDG_RUNTIME_DIR when
    // it is this user's private folder, else "<tmp>/<app id>-<uid>", made
    // with mode 0700 when missing. Empty (with a log line saying why) when
    // that folder exists but is not provably private.
    static QString defaultSocketPath();

    // Whether `folder` is a folder (not a symbolic link) owned by this
    // process's user with no access for group or others; `why` says what is
    // wrong when it is not.
    static bool isPrivateFolder(const QString &folder, QString *why = nullptr);

    // Becomes the running instance, or hands `links` to the one already
    // running. Waits at most about `timeoutMs` for the running copy's answer,
    // and up to lockPatienceMs for launches racing it to settle who runs (it
    // runs before the event loop starts).
    Role claim(const QList<QUrl> &links, int timeoutMs = 3000);

    QString socketPath() const { return m_path; }

    // From now on hand-overs are emitted as linksReceived; those that came
    // before (from the moment the socket listens) are emitted first, in the
    // order they came. The app calls it once a receiver is connected.
    void deliverLinks();

    // Stops answering and removes the socket; the app calls it as it ends,
    // before its windows are torn down, so that nothing of a teardown can
    // leave the socket behind. The destructor does it too.
    void stopListening();

    // Limits on what a second launch may hand over.
    static constexpr qsizetype maxMessageBytes = 64 * 1024;
    static constexpr qsizetype maxLinks = 16;
    // How long a launch waits for others racing it before it runs alone, and
    // how often it looks for a copy that has started listening meanwhile.
    static constexpr int lockPatienceMs = 20'000;
    static constexpr int lockAttemptMs = 250;

signals:
    // Links from a later launch, in its order; empty when it had none, which
    // asks the running app to come forward.
    void linksReceived(const QList<QUrl> &links);

private:
    enum class Reached { nobody, running, stranger };
    // Connects `socket` to a copy listening at the path, this user's own only.
    Reached reachRunningCopy(QLocalSocket &socket, int timeoutMs);
    // Writes the links and waits up to `timeoutMs` for the running copy's answer.
    void handOver(QLocalSocket &socket, const QList<QUrl> &links, int timeoutMs);
    // Moves the listening server to its own thread, where it answers.
    void serveAside();
    // Takes the pending hand-overs; runs on the server's thread.
    void accept(QLocalServer &server);
    // One hand-over, on this object's thread: emitted, or held until deliverLinks().
    void receive(const QList<QUrl> &links);
    void deliverHeld();

    QString m_path;
    QLocalServer *m_server = nullptr; // on m_serving once it listens
    QThread m_serving;
    bool m_delivering = false;
    QList<QList<QUrl>> m_held; // hand-overs not emitted yet, in the order they came
};

} // namespace quillet
