#pragma once

// Hidden from moc, whose parser stumbles on the C++20 standard headers the
// document model pulls in; moc needs nothing of it.
#ifndef Q_MOC_RUN
#include "core/model/pm_node.h"
#endif

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace quillet {

class ComposerController;

// The object the page posts its messages to, published on the web channel
// as "noteBridge".
class NoteBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void postMessage(const QJsonValue &body) { emit posted(body); }

signals:
    void posted(const QJsonValue &body);
};

// The web view in which a note is written: loads the bundled page, pushes the
// document, paper colour and scale into it once it has loaded, and turns its
// messages into the callbacks. The document is sent only when it differs from
// what the page is known to hold (the last one sent or received), so a change
// coming from the page is never echoed back to it. Every document that comes
// from the page is held to the note's own form first (PageDocument).
//
// A view may be made ahead of its note (without controller or handlers) so
// that its page has loaded by the time a note opens, and then adopted.
class NoteComposerView : public QWebEngineView {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(const PMNode &)> onDocChanged;
        // The page's commit, with its document at the commit key when that
        // differs from what the page last reported (none when it does not,
        // or when what it sent is not a note document).
        std::function<void(std::optional<PMNode>)> onCommit;
        std::function<void()> onCancel;
    };

    // The page among the application's resources.
    static const QString pageResource;

    NoteComposerView(ComposerController *controller, Handlers handlers, QWidget *parent = nullptr);
    // A view made ahead of its note: the page loads; nothing is reported
    // until the view is adopted.
    explicit NoteComposerView(QWidget *parent = nullptr);
    ~NoteComposerView() override;

    // The note's controller and callbacks, for a view made ahead.
    void adopt(ComposerController *controller, Handlers handlers);

    // The values to show; pushed at once when the page has loaded, else
    // when it finishes loading.
    void present(std::optional<PMNode> document, const QString &paperHex, double scale);

    // The page exists among the resources, so it loads (or has loaded).
    static bool isLoadable();
    bool isLoaded() const { return m_isLoaded; }
    // The page has loaded and has taken the document presented last.
    bool holdsDocument() const { return m_isLoaded && m_heldDocument == m_sentDocuments; }

    // A veiled page keeps its text unseen (the view still takes keys);
    // unveiling it reports revealed() once the page has painted its text.
    void setVeiled(bool veiled);
    // What lies under the page in its square, drawn by the app: the
    // unveiled page shows it behind its text, so it covers its square
    // wholly and nothing drawn under it shows beside its own text. Shown
    // with the unveiling that follows, never before.
    void setUnderPage(const QImage &picture);
    bool isRevealed() const { return m_revealed; }

    // Gives the page's editor the focus; `then` runs once it has it.
    void focusPage(std::function<void()> then);

    // Keys reach the page in the order they were typed. While held, keys
    // that reach the view wait; typeKeys() sends others ahead of them and
    // releaseKeys() lets them through.
    void holdKeys();
    void releaseKeys();
    void typeKeys(const std::vector<std::unique_ptr<QKeyEvent>> &keys);
    // One key, behind any held.
    void typeKey(const QKeyEvent &key);
    // Ctrl+Return behind every key typed so far: the page answers with its
    // commit once it has taken them all. (A script would overtake keys that
    // a busy page has not yet taken.)
    void typeCommitKey();
    const std::optional<PMNode> &pushedDocument() const { return m_pushedDocument; }

    // Every key press handed to the page is on record. The page says with
    // each document it reports how many of them it had taken; the keys
    // after those, in order, are in no document it has reported (nor are
    // the keys still held). A page whose process has ended takes no more:
    // keys handed to it then stay on record, untaken.
    std::vector<const QKeyEvent *> keysNotTaken() const;
    std::vector<const QKeyEvent *> heldKeys() const;
    int keysHanded() const { return int(m_keysHanded.size()); }
    int keysTaken() const { return m_keysTaken; }
    bool isGone() const { return m_gone; }

    // One message of the page, as posted to "noteBridge".
    void receive(const QJsonValue &body);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Every script the view evaluates in the page, in order.
    void scriptSent(const QString &script);
    // holdsDocument() became true.
    void documentHeld();
    // The unveiled page has painted.
    void revealed();
    // The keys that end the writing reached the view, on their way to the page.
    void commitKeyPressed();
    void cancelKeyPressed();
    // The page's process ended: whatever it held and had not reported is gone.
    void pageGone();
    // A key press went on record for the page.
    void keyHanded();
    // A key press is held back, to reach the page behind the keys before it.
    void keyHeld();

private:
    struct Pending {
        std::optional<PMNode> document;
        QString paperHex;
        double scale = 1;
    };

    void finishedLoading(bool ok);
    // The page's process has ended: it takes no more keys and shows nothing.
    // Runs once, whether the engine says so or the process is seen to exit.
    void pageEnded();
    // Watches the page's process, so its end is known the moment it exits:
    // the engine tells of it only a second or more later, and the page shows
    // nothing meanwhile. Without a handle on the process the engine's word
    // is awaited.
    void watchRenderer(qint64 pid);
    void stopWatchingRenderer();
    void pushIfReady();
    void sendUnderPage();
    void send(const QString &script);
    // Where a key for the page goes.
    QObject *keyTarget();
    // Keeps the window's shortcuts from taking the page's keys.
    void watchKeys();
    // One key on its way to the page, on record.
    void hand(QObject *target, const QKeyEvent &key);
    // One key held back while keys are held.
    void hold(const QKeyEvent &key);
    // A key press that goes to the page through its own widget, on record.
    void handPassing(const QKeyEvent &key);
    // A document as the page posted it, held to the note's form; none when
    // it is missing or refused.
    std::optional<PMNode> documentFrom(const QJsonValue &pm) const;
    // The keys the page says it had taken when it made the document of
    // `message`.
    void takenWith(const QJsonObject &message);

    QPointer<ComposerController> m_controller;
    Handlers m_handlers;
    NoteBridge *m_bridge;
    std::optional<Pending> m_pending;
    bool m_isLoaded = false;
    std::optional<PMNode> m_pushedDocument;
    std::optional<double> m_pushedScale;
    // Documents sent to the page, and the last of them it has confirmed.
    int m_sentDocuments = 0;
    int m_heldDocument = 0;
    std::optional<bool> m_veiled;
    QImage m_underPage;
    bool m_revealed = false;
    QPointer<QObject> m_keyItem; // the page's own key item, once found
    bool m_holdingKeys = false;
    bool m_typing = false; // a key of ours is on its way through the filter
    std::vector<std::unique_ptr<QKeyEvent>> m_heldKeys;
    std::vector<std::unique_ptr<QKeyEvent>> m_keysHanded; // presses only
    int m_keysTaken = 0;
    bool m_gone = false;
    // The page's process being watched, and the watch on its handle.
    qint64 m_watchedRenderer = 0;
    QSocketNotifier *m_rendererExit = nullptr;
};

} // namespace quillet
