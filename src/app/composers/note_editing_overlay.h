#pragma once

// Hidden from moc, whose parser stumbles on the C++20 standard headers the
// board model pulls in; moc needs nothing of them.
#ifndef Q_MOC_RUN
#include "app/composers/composer_scripts.h"
#include "app/composers/app_typing.h"
#include "app/composers/note_edit_session.h"
#include "app/composers/note_journal.h"
#include "core/model/board_item.h"
#include "core/support/sleeping.h"
#include "core/support/task_handle.h"
#include "widgets/support/animated_value.h"
#endif

#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QLabel;

namespace quillet {

class AnimationDriver;
class ComposerController;
class FormatBar;
class NoteComposerView;
class NotePageHost;

// Lays a note out of the board for writing: flies it to the middle of the
// area at 1.6 × the board's scale, straightens it and dims the board; 0.49 s
// later the composer page, the format bar and the hint appear over it. On the
// first close (a click on the dimmed board, Escape, the commit key, or the
// host's close signal) the note flies back at once and 0.48 s later the host
// hears that it has landed. The timed steps run on the given sleeper, which
// must outlive them (the editor's own or the shared system sleeper);
// onLanded and onFinished reach the host even when the overlay is gone.
//
// A page loaded ahead is taken from the start, given the note at once and
// kept unseen until the composer shows, so the text is on it the moment it
// appears; it joins the window once the flight is under way. With none
// loaded ahead the overlay makes its own only once the flight has launched:
// making a page holds the window up, and the flight's start is not to wait
// for it. Everything the person does is stamped in the note's journal from
// the opening on, page or no page, and the page applies it in order once it
// holds the note; meanwhile the overlay draws it on the note itself.
//
// The overlay owns its page until the outcome is known. A commit keeps the
// page's last word: the commit goes into the page's journal behind every
// entry before it, and the page answers with its whole document. Meanwhile
// the note shows, from the key on, what the app types itself: the document
// and selection the page last acknowledged with every entry it has not
// applied typed in by the app (AppTyping). A closing waits for the answer as long as
// a page lives to give it (the flight lands meanwhile): a page whose process
// ends, or that does not answer in time, is made afresh from what it
// acknowledged, and only when no fresh page answers in time does the note
// keep that best text, never less than was typed; a cancel resolves at once.
// onResolve comes once, after the kept document has been staged; onFinished
// comes once both the flight and the outcome are in. A page whose process
// ends while the note is open is made afresh; the overlay draws the text
// until the fresh page shows it.
class NoteEditingOverlay : public QWidget {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(const PMNode &)> onDocChanged;
        std::function<void()> onCyclePaper;
        std::function<void(bool)> onKeep;
        std::function<void(bool commit)> onResolve;
        std::function<void()> onFinished;
        // A page loaded ahead of time to write in (the overlay takes it over);
        // when missing or it gives none, the overlay loads its own.
        std::function<NoteComposerView *()> takeComposer;
        // A picture of the board under `area` (in the overlay's coordinates,
        // which are the board's), for the format bar's frosted glass.
        std::function<QImage(QRect area)> boardUnder;
        // The closing has begun, committing or not; the page's last word may
        // still be on its way.
        std::function<void(bool commit)> onClosing;
        // The closing flight has landed; the outcome may still be on its way.
        std::function<void()> onLanded;
    };

    // The flight's milestones, in seconds.
    static constexpr double launchDelay = 0.06;
    static constexpr double composerDelay = 0.43;
    static constexpr double finishDelay = 0.48;
    static constexpr double writingFactor = 1.6;
    static constexpr double noteSide = ComposerScripts::noteSide;
    // The note's life, from its opening to its outcome: it flies in (its
    // page made or joining meanwhile), is open with its composer showing,
    // and once closed waits for its page's last word (the commit's answer)
    // until the outcome is resolved. A note closed before its composer
    // showed goes from flying in to closing; a cancel, or a commit no page
    // has anything for, goes from closing to resolved at once. The closing
    // flight runs on beside the outcome, and lands on its own.
    enum class NoteLife {
        flyingIn,
        open,
        closing,
        awaitingLastWord,
        resolved,
    };
    NoteLife life() const { return m_life; }

    // How long a commit waits for a live page's last word before taking it
    // as hung and making a fresh page from what it acknowledged: long enough
    // for a page swamped with keys on a busy machine; a page whose process
    // ends is made afresh at once. The waits run on the overlay's sleeper.
    static constexpr int lastWordWaitMs = 60000;
    // How long keys typed before the page has loaded wait for it, the commit
    // key among them. A page made just after the last note was put away can
    // take seconds on a busy machine; past this the overlay types the keys'
    // text in itself and keeps the note.
    static constexpr int pageLoadWaitMs = 10000;
    // How long a fresh page made in place of one that ended or hangs is
    // given to apply what the old one did not and answer.
    static constexpr int restartWaitMs = 20000;
    // How long a key typed may go unshown by a page that shows the text
    // (behind on a busy machine, or hung) before the app draws the text in
    // its place, until the page has caught up.
    static constexpr double behindWait = 0.5;

    NoteEditingOverlay(NoteEditSession session, BoardItem item, std::vector<BoardItem> ink,
                       ComposerController *controller, Handlers handlers, Sleeping &sleeper,
                       int closeSignal = 0, QWidget *parent = nullptr, AnimationDriver *driver = nullptr);
    ~NoteEditingOverlay() override;

    // The note as it is now, staged edits included. What changed is given to
    // the page, but for the page's own text staged by this overlay.
    void setItem(BoardItem item);
    // The host's close request: a value other than the one the overlay was
    // first shown with closes it, committing when `commits`.
    void setCloseSignal(int value, bool commits);
    void close(bool commit);

    // The host is about to let the overlay go (the app ends): a note being
    // kept is resolved now with what the app types itself, without waiting for
    // its page. The overlay's destructor tells the host nothing.
    void settle();

    bool isOpen() const { return m_life == NoteLife::flyingIn || m_life == NoteLife::open; }
    bool isLaunched() const { return m_launched; }
    bool showsComposer() const { return m_life == NoteLife::open; }
    bool isClosing() const { return !isOpen(); }
    // The outcome has been handed to onResolve.
    bool isResolved() const;

    // Where the note is drawn now: its centre in the area, its turn and the
    // factor of its 280-point face.
    struct Placement {
        QPointF centre;
        double rotation = 0;
        double scale = 1;
    };
    Placement placement() const;
    // Where the note is drawn at this moment of its flight (springs toward
    // placement() with the zoom motion).
    Placement paintedPlacement() const;
    // Where the note is painted now, with all that is drawn on and around it, in the overlay.
    QRect paintedNoteBounds() const;
    QRectF noteRect() const;
    QPointF formatBarCentre() const;
    QPointF hintCentre() const;

    NoteComposerView *composer() const { return m_composer; }
    FormatBar *formatBar() const { return m_bar; }

    // What an input method asks of the widget holding the keyboard: enabled
    // while the note is open, the caret's rectangle for its candidates.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Dead keys, compose sequences and input methods, while the keyboard is
    // here: their commits are typed text, stamped in the journal.
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    struct Closing;

    const NotePayload &note() const;
    void play();
    // Takes over a page loaded ahead, or makes one.
    void makeComposer(NoteComposerView *ready);
    // The note's page, once the flight has launched (or keys wait for it).
    void ensurePage();
    void showComposer();
    // Lays the page into this window where it shows.
    void placePage();
    // Unveils the page once the composer shows and the page holds the note.
    void followPage();
    // The page's text is not to be trusted for now (its process ended, or
    // it is behind the keys): the page is put out of sight, veiled, and the
    // overlay draws the text until the page shows it again (followPage).
    void drawInPlaceOfPage();
    // Draws in place of the page should it not have applied entry `seq`
    // within behindWait.
    void watchPageBehind(qint64 seq);
    // Once the page holds the note, the keyboard goes to it; what was
    // stamped in the note's journal before goes to the page from there.
    void handOverActions();
    // Stamps what the person did into the note's journal, the one door to
    // the note's page.
    void journal(QJsonObject action);
    // What an input method is still composing, shown at the caret.
    void setComposing(const QString &text);
    // The caret's rectangle in the overlay, where the keys left it.
    QRect caretRect() const;
    // `pageCommits`: the commit key is on its way to the page already.
    void closeWith(bool commit, bool pageCommits);
    // Waits for the page's answer to the commit key, sending it first
    // unless the person's own is on its way.
    void awaitLastWord(bool sendCommitKey);
    // A fresh page is on its way in place of one that ended or hangs; past
    // restartWaitMs without its answer the app keeps what it knows.
    void awaitRestartedPage();
    // Runs `then` once `ms` have passed on the overlay's sleeper, unless the
    // outcome is resolved by then.
    TaskHandle<> afterWait(int ms, std::function<void()> then);
    // The outcome is known: the waits for it end, and the host hears it.
    void resolve(bool commit);
    // Runs `then` once the overlay has painted its next frame (at once,
    // queued, when it is not shown).
    void afterNextPaint(std::function<void()> then);
    // The page's answer: its document when it differs from what it reported.
    void keepPagesAnswer(const std::optional<PMNode> &document);
    // No answer will come: keeps what is known, the entries no page applied
    // typed in by the app.
    void keepAppTyped(const char *why);
    // The note as the app types it itself: the document and selection the
    // page last acknowledged with every entry of the note's journal it has
    // not applied typed in by the app, in the order they were made.
    PMNode appTypedDocument() const;
    // The same, with where its caret stands.
    AppTyping::Typed appTyped() const;
    // Stages that for the note.
    void stageAppTyped();
    // Stages the document kept for the note, once closing.
    void stage(const PMNode &document);
    void layoutChrome();
    // Where the note flies from and back to: the tray icon, or its place
    // on the board.
    Placement startPlacement() const;
    // Moves the flight's springs toward the current placement (or the start).
    void retarget(bool animate, bool toStart = false);
    void paintOverNote(QPainter &painter, const Placement &place) const;
    // The dimmed board and the note at `place`, with its text or without.
    void paintNote(QPainter &painter, const Placement &place, bool withText) const;
    // What lies under the page in its own window: what this overlay shows
    // in the page's square at this frame of the flight.
    void paintUnderPage(QPainter &painter);
    // What lies under the page once the note has come to rest, without its
    // text: the page shows it behind its own text.
    QImage underPageAtRest() const;
    // Hands the page that picture, ahead of its unveiling.
    void giveUnderPage();
    // The note's drawing changed, under the page too.
    void redraw();
    // The widget that shows the page here: its host's box, or the page.
    QWidget *pageWidget() const;

    NoteEditSession m_session;
    BoardItem m_item;
    NotePayload m_fallback;
    // The note's document as the host last gave it while open: what the
    // keys typed go after when no page has reported any.
    PMNode m_baseDocument;
    std::optional<PMNode> m_staged;
    std::vector<BoardItem> m_ink;
    QPointer<ComposerController> m_controller;
    Handlers m_handlers;
    Sleeping &m_sleeper;
    int m_firstCloseSignal;

    NoteLife m_life = NoteLife::flyingIn;
    // The flight has left its start (a step of flying in).
    bool m_launched = false;

    AnimationDriver &m_driver;
    AnimatedValue m_x, m_y, m_rotation, m_scale, m_dim;
    int m_stepping = -1;

    QWidget *m_overNote = nullptr;
    NoteComposerView *m_composer = nullptr;
    QPointer<NotePageHost> m_pageHost; // the page's own window, when it has one
    QImage m_boardUnderPage;           // the board in the page's square
    double m_drawnDim = -1;            // the dim last painted over the whole overlay
    QRect m_drawnNote;                 // where the note was last painted
    FormatBar *m_bar = nullptr;
    QLabel *m_hint = nullptr;
    std::vector<TaskHandle<>> m_steps;
    // The note's journal, opened with the note: every key, input method's
    // commit, format-bar action, commit and cancel, stamped in order the
    // moment it happens; the page, once there is one, applies it from here.
    std::shared_ptr<NoteJournal> m_journal = std::make_shared<NoteJournal>();
    // Whether the keyboard has gone to the page.
    bool m_keysHandedOver = false;
    // The page's own text is being staged: the note the model hands back
    // meanwhile (within the call: its signals reach the window directly)
    // holds that text, which the page wrote and need not be given. An answer
    // that came later would only meet the view's own check against what the
    // page holds.
    bool m_stagingPageText = false;
    QString m_composing; // what an input method is still composing
    // The bounds on the waits for the page, on the overlay's sleeper.
    TaskHandle<> m_pageLoadWait;
    TaskHandle<> m_lastWordWait;
    TaskHandle<> m_restartWait;
    // The watch on a page that draws the text falling behind the keys.
    TaskHandle<> m_behindWatch;
    // What waits for the overlay's next frame to have been painted.
    std::vector<std::function<void()>> m_afterPaint;
    // The page has painted its text, on the picture of what lies under it:
    // the text drawn under the page need not follow the entries.
    bool m_pageDrawsText = false;
    bool m_pagePlaced = false;
    // What the picture under the page was last made for.
    struct UnderPage {
        QString paper;
        QSize size;
        double scale = 0;
        bool operator==(const UnderPage &) const = default;
    };
    std::optional<UnderPage> m_underPageGiven;
    QMetaObject::Connection m_keepKeyboard; // the keyboard kept while open
    // Shared with the closing flight's task, which may outlive the overlay.
    std::shared_ptr<Closing> m_close;
};

} // namespace quillet
