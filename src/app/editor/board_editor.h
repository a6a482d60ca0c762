#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "app/composers/carousel_pick.h"
#include "app/composers/note_edit_session.h"
#include "app/composers/pending_picture.h"
#include "core/logic/ink_eraser.h"
#include "core/model/board.h"
#include "core/model/pm_node.h"
#include "core/support/sleeping.h"
#include "design/ink.h"
#include "haptics.h"
#include "tray_hands.h"
#include "widgets/board/board_callbacks.h"
#include "widgets/board/board_decoration.h"

// Hidden from moc, whose parser stumbles on the coroutine headers.
#ifndef Q_MOC_RUN
#include "app/composers/ink_surfaces.h"
#include "app/composers/sticker_cutter.h"
#include <QCoro/QCoroTask>
#endif

#include <QByteArray>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillet {

class AppModel;

// One key press as the board hands it over.
struct EditorKey {
    int key = 0; // Qt::Key
    QString text;
    Qt::KeyboardModifiers modifiers;
};

// The editor's own state and every action the editor window's pieces call:
// gestures on the board, keys, the marker, placing from the tray, the quick
// note, the picture choice and note editing. It holds no widget, so each rule
// is checked without drawing; the window (EditorWindow) lays the pieces out
// and redraws on `changed`. Every action reads the projected board afresh and
// finds its item by id; an item that is gone makes the action do nothing.
class BoardEditor : public QObject {
    Q_OBJECT
public:
    enum class Tool { marker, eraser };

    static constexpr double canvasWidth = 1600;
    static constexpr double canvasHeight = 1000;
    static constexpr double wellReach = 80;
    static constexpr double markerHintSeconds = 2.4;
    static constexpr double landingSeconds = 0.6;
    static constexpr double noteCloseSeconds = 0.48;
    static constexpr double flightStartDelay = 0.016;
    static constexpr double unsaturatedWhileWriting = 0.82;

    static inline const QString markerHint = QStringLiteral("draw on anything — or on the glass");
    static inline const QString boardFull = QStringLiteral("the window is full — take something down first");
    static constexpr double carouselFullSeconds = 4;
    // Chosen photos that did not fit on the carousel.
    static QString carouselFull(int leftOut);

    BoardEditor(AppModel &model, std::shared_ptr<Sleeping> sleeper, std::shared_ptr<Haptics> haptics,
                QObject *parent = nullptr);

    AppModel &model() const { return m_model; }
    // Runs `then` after `seconds` on the editor's continuous clock, unless the
    // editor has gone; an interrupted sleep counts as finished.
    void after(double seconds, std::function<void()> then);
    TrayHands &hands() { return m_hands; }
    Board projected() const;
    BoardDecoration decoration() const;
    BoardCallbacks callbacks();
    QString coupleId() const;

    // ---- view state ----
    const QSet<QUuid> &landing() const { return m_landing; }
    QRectF boardFrame() const { return m_boardFrame; }
    void setBoardFrame(const QRectF &frame);
    QRectF wellFrame() const { return m_wellFrame; }
    void setWellFrame(const QRectF &frame);
    bool isDraggingItem() const { return m_isDraggingItem; }
    bool isTrashHot() const { return m_isTrashHot; }
    std::optional<QPointF> photoDropCentre() const { return m_photoDropCentre; }
    const std::optional<CarouselPick> &carouselPick() const { return m_carouselPick; }
    void setCarouselPick(std::optional<CarouselPick> pick);
    bool isPhotoPickerPresented() const { return m_isPhotoPickerPresented; }
    std::optional<Tool> tool() const { return m_tool; }
    void setTool(std::optional<Tool> tool);
    const QString &ink() const { return m_ink; }
    void setInk(const QString &ink);
    double nib() const { return m_nib; }
    void setNib(double nib);
    const QSet<InkRef> &erasing() const { return m_erasing; }
    void setErasing(QSet<InkRef> refs);
    const std::optional<NoteEditSession> &editing() const { return m_editing; }
    // A note is open for writing and not yet on its way back to the board.
    bool isWriting() const { return m_editing && m_closing != m_editing->id; }
    // Counts the openings of notes for writing: a note reopened while its
    // last opening is still on its way back is a new opening.
    quint64 openings() const { return m_openings; }
    std::optional<QUuid> captionEditing() const { return m_captionEditing; }
    std::optional<QUuid> datePopover() const { return m_datePopover; }
    int closeSignal() const { return m_closeSignal; }
    bool closeSignalCommits() const { return m_closeSignalCommits; }
    const std::optional<PendingPicture> &pendingPicture() const { return m_pendingPicture; }
    void setPendingPicture(std::optional<PendingPicture> picture);
    double saturation() const { return m_editing ? unsaturatedWhileWriting : 1.0; }

    // Where the picture choice's print and sticker go (the window sets them
    // to the model's media). Unset: nothing is added. Placing a print decodes
    // and shrinks the picture off the GUI thread, so it is awaited.
    std::function<QCoro::Task<std::optional<QUuid>>(QByteArray data, QPointF at)> addPhoto;
    std::function<std::optional<QUuid>(const StickerCutter::Sticker &sticker, QPointF at)> addSticker;

    // ---- board gestures ----
    void select(std::optional<QUuid> id);
    void dragBegan(const QUuid &id);
    void dragChanged(const QUuid &id, QPointF proposed, QPointF pointer);
    void dragEnded(const QUuid &id, QPointF proposed, QPointF pointer);
    bool isNearWell(QPointF pointer) const;
    void move(const QUuid &id, QPointF to);
    void rotate(const QUuid &id, double degrees, bool barrier);
    void rescale(const QUuid &id, double scale);
    void activate(const QUuid &id);
    void replaceMedia(const QUuid &id);
    void remove(const QUuid &id);
    void beginCaption(const QUuid &id);
    void commitCaption(const QUuid &id, const QString &caption);
    void wipeInk(const QUuid &id);
    // Paste and drop of a picture; false when refused.
    bool paste(const QByteArray &data);
    bool drop(const QByteArray &data, QPointF inBoardView);

    // ---- keys ----
    bool handle(const EditorKey &key);

    // ---- marker ----
    void pickUpMarker();
    void putDownMarker();
    void draw(const std::vector<QPointF> &stroke);
    void rub(const QSet<InkRef> &refs);

    // ---- tray ----
    void lift(const TrayPayload &payload, const QRectF &icon, QPointF pointer);
    void carry(QPointF pointer);
    void dropFromTray(QPointF pointer);
    void goHome();
    void place(const TrayPayload &payload, const QRectF &icon);
    void put(const TrayPayload &payload, const QUuid &id, QPointF at);
    std::optional<QPointF> virtualPoint(QPointF window) const;
    QPointF globalPoint(QPointF canvas) const;
    // The first record missing from the projected board: mine, then theirs.
    std::optional<PartnerID> missingRecord() const;
    static QSizeF spotSize(TrayPayload::Kind kind);
    // The starting content of an item placed straight from the tray; none
    // for photos and carousels, which are chosen first.
    static std::optional<Payload> startingPayload(const TrayPayload &payload, Date now);

    // Stages the background a window design stands for (one undo step); a
    // design naming no background stages nothing.
    void chooseWindow(QStringView background);

    // ---- quick note and pictures ----
    void openQuickNote();
    void choose(const QByteArray &data, QPointF at);
    void choosePrint();
    void chooseSticker(const StickerCutter::Sticker &sticker);
    void cancelPicture();
    void settle(const QUuid &id);
    // Tells the person, in the tray's line, that chosen photos stayed off a
    // full carousel.
    void sayCarouselFull(int leftOut);
    // The photo picker's answer (none: cancelled).
    void photoPicked(const std::optional<QByteArray> &data);

    // ---- note and countdown editing ----
    void openEditor(const BoardItem &item, bool isNew, std::optional<QRectF> from);
    void requestCloseEditor(bool commit);
    // With a writing overlay shown, a close request only raises the close
    // signal: the overlay resolves the session and then finishes it.
    void setWritingOverlay(bool shown) { m_writingOverlay = shown; }
    // The session's note starts back to the board; its outcome may follow.
    void beginClosing(const NoteEditSession &session);
    void resolveEdit(const NoteEditSession &session, bool commit);
    void finishEdit();
    // Stages the note's document: the open note's, or the one named, which
    // may be one put up a moment ago whose page answered late.
    void changeDocument(const PMNode &document);
    void changeDocument(const QUuid &note, const PMNode &document);
    void cyclePaper(const QUuid &id);
    void commitCountdown(const QUuid &id, const QString &label, Date date);
    void closeDatePopover();

signals:
    // Any view state of the editor changed: the window redraws.
    void changed();

private:
    std::optional<BoardItem> item(const QUuid &id) const;
    PartnerID author() const;
    Date now() const;
    void notify() { emit changed(); }
    // A writing session whose note is gone from the projected board ends.
    void dropOrphanedSession();

    AppModel &m_model;
    std::shared_ptr<Sleeping> m_sleeper;
    std::shared_ptr<Haptics> m_haptics;
    TrayHands m_hands;

    QSet<QUuid> m_landing;
    QRectF m_boardFrame;
    QRectF m_wellFrame;
    bool m_isDraggingItem = false;
    bool m_isTrashHot = false;
    std::optional<QPointF> m_photoDropCentre;
    std::optional<CarouselPick> m_carouselPick;
    bool m_isPhotoPickerPresented = false;
    std::optional<Tool> m_tool;
    QString m_ink{DS::Ink::first};
    double m_nib = DS::Ink::firstNib;
    // Which parts of a sticker take ink: its cut-out's silhouette.
    InkSurfaces m_surfaces;
    QSet<InkRef> m_erasing;
    std::optional<NoteEditSession> m_editing;
    // The session whose edit was resolved and whose overlay is closing.
    std::optional<QUuid> m_closing;
    quint64 m_openings = 0;
    std::optional<QUuid> m_captionEditing;
    std::optional<QUuid> m_datePopover;
    int m_closeSignal = 0;
    bool m_closeSignalCommits = false;
    bool m_writingOverlay = false;
    std::optional<PendingPicture> m_pendingPicture;
    // The board the pending picture was chosen for: a print or a sticker
    // made of it after a join or a leave goes on no board.
    std::function<bool()> m_pendingPictureHolds;
};

} // namespace quillet
