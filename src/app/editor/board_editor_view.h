#pragma once

#include "board_editor.h"
#include "chrome_motion.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <initializer_list>
#include <memory>

namespace quillet {

class AppModel;
class AnimationDriver;
class BoardSight;
class TrayOverlay;
class BoardView;
class CountdownPopover;
class DrawingLayer;
class CarouselPicker;
class ComposerController;
class NoteComposerView;
class NoteEditingOverlay;
class PenCase;
class PenHands;
class PhotoPicker;
class PictureChoice;
class PresencePill;
class SendSeal;
class TrashWell;
class WidgetTray;

// The content of the board window: the whole board fitted under the tray
// along the top, the tray caption below it, and the footer with the trash
// well, the presence pill and the send seal; the ghost of a carried tray item
// is drawn over everything. The shell's editor window shows it.
class BoardEditorView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1216;
    static constexpr int defaultHeight = 820;
    static constexpr int minimumWidth = 980;
    static constexpr int minimumHeight = 640;

    // `sleeper`: the continuous clock for the editor's timed steps (the
    // system's when null); `haptics`: none on this platform unless given.
    explicit BoardEditorView(AppModel &model, std::shared_ptr<Sleeping> sleeper = nullptr,
                             std::shared_ptr<Haptics> haptics = nullptr, QWidget *parent = nullptr);
    ~BoardEditorView() override;

    BoardEditor &editor() { return *m_editor; }
    BoardView &board() const { return *m_board; }
    WidgetTray &tray() const { return *m_tray; }
    TrashWell &well() const { return *m_well; }
    SendSeal &seal() const { return *m_seal; }
    PresencePill &pill() const { return *m_pill; }
    // The choice for the waiting picture; none when no picture waits.
    PictureChoice *pictureChoice() const { return m_pictureChoice; }
    // The picker of a carousel's photos; none unless the editor asks for them.
    CarouselPicker *carouselPicker() const { return m_carouselPicker; }
    // The picker of one photo; none unless the editor asks for a picture.
    PhotoPicker *photoPicker() const { return m_photoPicker; }
    // The writing overlay of the open note session; none when no note is open.
    NoteEditingOverlay *noteOverlay() const { return m_noteOverlay; }
    // The page loaded ahead for the next note; none while none waits.
    NoteComposerView *pageAhead() const;
    // Resolves every note still being kept, at once: its owner calls it as the
    // app ends, while the model still takes the notes (before it shuts down),
    // and before it lets the view go.
    void settleNotes();
    DrawingLayer &drawing() const { return *m_drawing; }
    PenCase &penCase() const { return *m_penCase; }
    PenHands &pen() const { return *m_pen; }
    CountdownPopover &popover() const { return *m_popover; }
    TrayOverlay &overlay() const { return *m_overlay; }
    // The one clock the board and the chrome move by.
    AnimationDriver &animationDriver() const { return *m_driver; }

    // The system's wish for less motion: the board's ambient motion stops and
    // the chrome's motions land at once.
    void setReduceMotion(bool reduce);
    // While a note is written the board is drawn less saturated (0.82) and
    // the chrome around it steps back (0.55); both as drawn now.
    double boardSaturation() const { return m_motion.value(m_saturation); }
    double chromeOpacity() const { return m_motion.value(m_dim); }
    // The tray and the pen case swap places: 0 the tray … 1 the pen case.
    double penCaseShown() const { return m_motion.value(m_swap); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Corner;
    void layoutChrome();
    void refresh();
    void after(double seconds, std::function<void()> then);
    bool keyPress(QKeyEvent *event);
    void openPhotoPicker();
    // Sizes a picker sheet: 720 × 480, centred, within the window.
    void placeSheet(QWidget *sheet) const;
    // Shows the picture choice for the editor's waiting picture, one per picture.
    void followPictureChoice();
    // The board as it lies under the picture choice, in this window's points.
    QImage boardPicture() const;
    // Opens the carousel picker while the editor asks for a carousel's photos.
    void followCarouselPick();
    // Shows the writing overlay for the editor's open note session.
    void followNoteOverlay(const Board &board);
    // Loads a composer page ahead of the next note, so that a note opens
    // onto a page that is already there.
    void prepareComposer();
    // Lets go of the page loaded ahead if its process has ended.
    void dropDeadSpare();
    // An overlay no longer the open one: it stays, below the open one, until
    // its flight has landed and its page has had its last word.
    void letGo(NoteEditingOverlay *overlay);
    void forgetOverlay(quint64 serial);
    void wirePen();
    void placeDrawing();
    // Brings the pen in line with the editor's tool, ink, nib and erasing set.
    void followPen();
    // The board's environment: the model's pictures, whether the window is
    // seen, whether ambient motion may run.
    void applyEnvironment();
    // Steps the board and the chrome back while a note is written.
    void followWriting(bool writing);
    // Puts `pieces` (bottom to top; null ones left out) over every other
    // part of the view, unless they lie there already.
    void stackOnTop(std::initializer_list<QWidget *> pieces);
    void applyChromeLook();
    // Sets `piece`'s opacity through an effect, dropping the effect at full opacity.
    static void setOpacity(QWidget *piece, double opacity);
    // The tray or the pen case, `gone` of the way out of its place (0 … 1).
    static void setSwapLook(QWidget *piece, double gone, double opacity);

    AppModel &m_model;
    std::shared_ptr<Sleeping> m_sleeper;
    std::unique_ptr<AnimationDriver> m_driver;
    ChromeMotion m_motion;
    AnimatedValue m_saturation{1};
    AnimatedValue m_dim{1};
    AnimatedValue m_swap{0};
    BoardSight *m_sight = nullptr;
    bool m_reduceMotion = false;
    bool m_leaving = false; // being destroyed
    std::unique_ptr<BoardEditor> m_editor;
    BoardView *m_board = nullptr;
    WidgetTray *m_tray = nullptr;
    TrashWell *m_well = nullptr;
    SendSeal *m_seal = nullptr;
    PresencePill *m_pill = nullptr;
    TrayOverlay *m_overlay = nullptr;
    Corner *m_corner = nullptr;
    ComposerController *m_composer = nullptr;
    NoteEditingOverlay *m_noteOverlay = nullptr;
    // Every overlay not yet finished, the open one and those still closing.
    QHash<quint64, QPointer<NoteEditingOverlay>> m_overlays;
    quint64 m_overlaySerial = 0;
    QPointer<NoteComposerView> m_spareComposer;
    quint64 m_noteOpening = 0; // the editor's opening the open overlay shows
    DrawingLayer *m_drawing = nullptr;
    PenCase *m_penCase = nullptr;
    PenHands *m_pen = nullptr;
    bool m_following = false;
    CountdownPopover *m_popover = nullptr;
    PictureChoice *m_pictureChoice = nullptr;
    CarouselPicker *m_carouselPicker = nullptr;
    QUuid m_pictureFor;
    PhotoPicker *m_photoPicker = nullptr;
};

} // namespace quillet
