#pragma once

// Hidden from moc, whose parser stumbles on the C++20 standard headers the
// document model pulls in; moc needs nothing of it.
#ifndef Q_MOC_RUN
#include "app/composers/note_journal.h"
#include "core/model/pm_node.h"
#include "core/support/task_handle.h"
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
class QWebChannel;
class QWebEnginePage;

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
//
// Keys never reach the page as keys: each becomes an action in the note's
// journal (opened with the note, before this page, and shared with it),
// stamped with a sequence number and sent to the page, which echoes the
// number of the last one it applied with every report. The document and
// selection the page reported last, with the entries after it, are all of
// the note. When the page's process ends (or the host finds it hung), the
// view makes a fresh page in a process of its own, gives it the document the
// last page was given and replays every entry since: it stands where the
// last one stood, laid out alike, with the same history to undo.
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

    // The life of the view's page, one page after another: the first loads;
    // once loaded it is up, taking the note and its entries; when its
    // process ends (or it hangs) it has ended, and a fresh page is made and
    // loads in its place, given what the last acknowledged; a fresh page
    // that ends in its turn, while it loads or once up, is replaced the
    // same way, until the page has ended more often than one is made for:
    // then it is gone.
    enum class PageLife {
        loading,   // the first page loads
        up,        // a page has loaded: it takes the note and the entries
        ended,     // its process ended or it hangs; a fresh page is on its way
        reloading, // a fresh page, made in place of one that ended, loads
        gone,      // no page will take the note any more
    };
    PageLife pageLife() const { return m_life; }

    // The page exists among the resources, so it loads (or has loaded).
    static bool isLoadable();
    bool isLoaded() const { return m_life == PageLife::up; }
    // The page has loaded and has taken the document presented last.
    bool holdsDocument() const { return isLoaded() && m_heldDocument == m_sentDocuments; }

    // A veiled page keeps its text unseen (the view still takes keys);
    // unveiling it reports revealed() once the page has painted its text.
    void setVeiled(bool veiled);
    // What lies under the page in its square, drawn by the app: the
    // unveiled page shows it behind its text, so it covers its square
    // wholly and nothing drawn under it shows beside its own text. Shown
    // with the unveiling that follows, never before: the picture is encoded
    // for the page off the UI thread, and an unveiling asked for meanwhile
    // reaches the page right behind it. Only the picture given last reaches
    // the page; one given before it and encoded late is dropped.
    void setUnderPage(const QImage &picture);
    // The picture given last has reached the page (or no picture was given).
    bool holdsUnderPage() const { return isLoaded() && m_underPageSent == m_underPagesGiven; }
    bool isRevealed() const { return m_revealed; }

    // Gives the page's editor the focus (for its caret).
    void focusPage();

    // What the person does, in order, into the journal: a key press (its
    // action; a key that does nothing to a note is dropped), several, or an
    // action of the format bar. Entries go to the page as soon as it holds
    // the note; they are never lost with it.
    void typeKey(const QKeyEvent &key);
    void act(QJsonObject action);
    // The commit behind every entry so far: the page answers with its commit
    // once it has applied them all.
    void typeCommitKey();
    const std::optional<PMNode> &pushedDocument() const { return m_pushedDocument; }

    // What the page last said it holds, and the journal entry it had
    // applied by then.
    struct Acknowledged {
        std::optional<PMNode> document;
        std::optional<int> anchor;
        std::optional<int> head;
        std::optional<std::vector<PMMark>> storedMarks;
        qint64 seq = 0;
    };
    const Acknowledged &acknowledged() const { return m_acked; }
    // The note's journal: every entry since the page was given its
    // document, and which of them the page has said it applied.
    const NoteJournal &journal() const { return *m_journal; }
    qint64 entriesJournaled() const { return m_journal->lastSeq(); }
    // The note's own journal, opened with the note before any page: this
    // page applies what was stamped there before it, and stamps there what
    // reaches it; it is kept for the note's whole life, so a fresh page
    // replays it. Given before the page is presented the note.
    void useJournal(std::shared_ptr<NoteJournal> journal);
    // What an input method is still composing, shown at the page's caret
    // (never part of the note: its commit comes as an entry).
    void showComposing(const QString &text);

    // A fresh page in a process of its own, given the document the last one
    // was given and every entry since; for a page that has stopped answering. The
    // page's process ending does this by itself, a few times at most.
    void restartPage();
    // No page will take the note any more: its processes ended more often
    // than a fresh one is made for.
    bool isGone() const { return m_life == PageLife::gone; }
    // A fresh page is on its way in place of one that ended or hangs.
    bool isRestarting() const { return m_life == PageLife::ended || m_life == PageLife::reloading; }

    // One message of the page, as posted to "noteBridge".
    void receive(const QJsonValue &body);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void childEvent(QChildEvent *event) override;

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
    // The page's process ended: a fresh page takes over, unless isGone().
    void pageGone();
    // An entry went into the journal.
    void entryJournaled();
    // The page said it applied entries it had not said it applied before.
    void entriesApplied();

private:
    struct Pending {
        std::optional<PMNode> document;
        QString paperHex;
        double scale = 1;
    };

    // How often a page whose process ended is made afresh for one note.
    static constexpr int maxRestarts = 3;

    // Hands the view's page the bridge and the page's signals, and loads it.
    void setUpPage();
    void finishedLoading(bool ok);
    // The page's process has ended: it applies no more entries. Told of
    // twice for one page (the engine says so, and its process is seen to
    // exit): the second is passed over while that page is the one ended.
    void pageEnded();
    // Watches the page's process, so its end is known the moment it exits:
    // the engine tells of it only a second or more later, and the page shows
    // nothing meanwhile. Without a handle on the process the engine's word
    // is awaited.
    void watchRenderer(qint64 pid);
    void stopWatchingRenderer();
    void pushIfReady();
    // The picture of the note without its text, under the page's text, once
    // encoded; then the veil, which waits for it.
    void sendUnderPage();
    // The page is told whether it is veiled; an unveiling waits for the
    // picture given last.
    void sendVeil();
    // The entries the page has not been sent, once it holds the note.
    void sendEntries();
    void send(const QString &script);
    // Keeps the window's shortcuts from taking the page's keys.
    void watchKeys();
    // The keyboard the widget of a page gone had stays with the view.
    void keepKeyboard();
    // A document as the page posted it, held to the note's form; none when
    // it is missing or refused.
    std::optional<PMNode> documentFrom(const QJsonValue &pm) const;
    // What a message of the page says it holds; false for a message about a
    // document the host has replaced since.
    bool acknowledge(const QJsonObject &message, const std::optional<PMNode> &document);
    void copied(const QJsonObject &message);

    QPointer<ComposerController> m_controller;
    Handlers m_handlers;
    NoteBridge *m_bridge;
    QWebChannel *m_channel;
    std::optional<Pending> m_pending;
    PageLife m_life = PageLife::loading;
    std::optional<PMNode> m_pushedDocument;
    std::optional<double> m_pushedScale;
    // Documents sent to the page, and the last of them it has confirmed.
    int m_sentDocuments = 0;
    int m_heldDocument = 0;
    std::optional<bool> m_veiled;
    // What the page was last told of its veil; a fresh page has been told
    // nothing.
    std::optional<bool> m_veilSent;
    QImage m_underPage;
    // Pictures given, counting; the script that hands the page the last of
    // them, once encoded; and which of them the page was sent.
    quint64 m_underPagesGiven = 0;
    std::optional<QString> m_underPageScript;
    quint64 m_underPageSent = 0;
    TaskHandle<> m_underPageEncoding;
    bool m_revealed = false;
    bool m_forwarding = false; // an input method's event of ours on its way
    std::shared_ptr<NoteJournal> m_journal = std::make_shared<NoteJournal>();
    Acknowledged m_acked;
    // The last entry sent to this page; none go before the note has.
    qint64 m_sentUpTo = 0;
    bool m_notePushed = false;
    // The document the page was last given by the host, and the entry it
    // came after: a fresh page starts from it and replays the journal.
    std::optional<PMNode> m_givenDocument;
    qint64 m_givenAfter = 0;
    // A fresh page is to be given that document and every entry since.
    bool m_restoring = false;
    int m_restarts = 0;
    int m_pageNumber = 0; // counts the pages this view has had
    // Callbacks of the page outlive the view's own part: they check this.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The page's process being watched, and the watch on its handle.
    qint64 m_watchedRenderer = 0;
    QSocketNotifier *m_rendererExit = nullptr;
};

} // namespace quillet
