#pragma once

// Hidden from moc, whose parser stumbles on the C++20 standard headers the
// board model pulls in; moc needs nothing of them.
#ifndef Q_MOC_RUN
#include "app/composers/note_edit_session.h"
#include "core/model/board_item.h"
#include "core/support/sleeping.h"
#include "core/support/task_handle.h"
#include "widgets/support/animated_value.h"
#endif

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

// Lays a note out of the board for writing: flies it to the middle of the
// area at 1.6 × the board's scale, straightens it and dims the board; 0.49 s
// later the composer page, the format bar and the hint appear over it. On the
// first close (a click on the dimmed board, Escape, the page's commit or
// cancel, or the host's close signal) it reports the outcome at once, flies
// the note back, and 0.48 s later tells the host it may remove the overlay.
// The timed steps run on the given sleeper, which must outlive them (the
// editor's own or the shared system sleeper); onFinished reaches the host
// even when the overlay is already gone.
//
// The page is there from the start: handed over already loaded (or loading
// its own), given the note at once and kept unseen until the composer shows,
// so the text is on it the moment it appears. Keys typed before the page
// holds the note wait and are then typed into it, in order.
//
// A commit keeps the page's document as it stands at that moment: the page's
// own commit (Ctrl+Return in it) carries it, and any other commit (a click on
// the board, the host's close) asks the page for it before resolving; the
// closing flight runs meanwhile, and onFinished never comes before onResolve.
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
    };

    // The flight's milestones, in seconds.
    static constexpr double launchDelay = 0.06;
    static constexpr double composerDelay = 0.43;
    static constexpr double finishDelay = 0.48;
    static constexpr double writingFactor = 1.6;
    static constexpr double noteSide = 280;
    // How long a commit waits for the page's document before keeping the
    // last one it reported.
    static constexpr int documentWaitMs = 2000;
    // How long keys typed before the page has loaded wait for it, the commit
    // key among them. A page made just after the last note was put away can
    // take seconds on a busy machine; past this the overlay types the keys'
    // text in itself and keeps the note.
    static constexpr int pageLoadWaitMs = 10000;

    // `document` with the text of `keys` typed at its end, as the page types
    // it with the caret there: the last text's marks go on, Backspace takes
    // back what these keys typed, keys with Ctrl, Alt or Meta type nothing,
    // and the commit key ends it.
    static PMNode withKeysTypedAtEnd(const PMNode &document,
                                     const std::vector<std::unique_ptr<QKeyEvent>> &keys);

    NoteEditingOverlay(NoteEditSession session, BoardItem item, std::vector<BoardItem> ink,
                       ComposerController *controller, Handlers handlers, Sleeping &sleeper,
                       int closeSignal = 0, QWidget *parent = nullptr, AnimationDriver *driver = nullptr);
    ~NoteEditingOverlay() override;

    // The note as it is now, staged edits included.
    void setItem(BoardItem item);
    // The host's close request: a value other than the one the overlay was
    // first shown with closes it, committing when `commits`.
    void setCloseSignal(int value, bool commits);
    void close(bool commit);

    bool isOpen() const { return m_open; }
    bool isLaunched() const { return m_launched; }
    bool showsComposer() const { return m_showComposer; }
    bool isClosing() const { return m_closing; }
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
    QRectF noteRect() const;
    QPointF formatBarCentre() const;
    QPointF hintCentre() const;

    NoteComposerView *composer() const { return m_composer; }
    FormatBar *formatBar() const { return m_bar; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Closing;

    const NotePayload &note() const;
    void play();
    void makeComposer();
    void showComposer();
    // Unveils the page once the composer shows and the page holds the note.
    void followPage();
    // Once the page holds the note, the keyboard goes to it, and the keys
    // that waited are typed into it.
    void handOverKeys();
    void closeWith(bool commit, bool askPage);
    void resolve(bool commit);
    void layoutChrome();
    // Moves the flight's springs toward the current placement.
    void retarget(bool animate);
    void paintOverNote(QPainter &painter);

    NoteEditSession m_session;
    BoardItem m_item;
    NotePayload m_fallback;
    std::vector<BoardItem> m_ink;
    QPointer<ComposerController> m_controller;
    Handlers m_handlers;
    Sleeping &m_sleeper;
    int m_firstCloseSignal;

    bool m_open = false;
    bool m_launched = false;
    bool m_showComposer = false;
    bool m_closing = false;

    AnimationDriver &m_driver;
    AnimatedValue m_x, m_y, m_rotation, m_scale, m_dim;
    int m_stepping = -1;

    QWidget *m_overNote = nullptr;
    NoteComposerView *m_composer = nullptr;
    FormatBar *m_bar = nullptr;
    QLabel *m_hint = nullptr;
    std::vector<TaskHandle<>> m_steps;
    // Keys typed before the page held the note, in order; and whether the
    // keyboard has gone to the page.
    std::vector<std::unique_ptr<QKeyEvent>> m_waitingKeys;
    bool m_keysHandedOver = false;
    // Shared with the closing flight's task, which may outlive the overlay.
    std::shared_ptr<Closing> m_close;
};

} // namespace quillet
