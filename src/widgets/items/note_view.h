#pragma once

#include "item_face.h"

#include "prose_mirror_renderer.h"

#include "core/model/note_payload.h"

#include <QTransform>
#include <QUuid>

#include <memory>
#include <vector>

class QTextDocument;

namespace quillet {

// The strip or strips of tape on a note: two corner tapes on a note that
// stays up, one top tape on a note that comes down by itself.
struct NoteTape {
    struct Placement {
        QPointF centre;
        double angle = 0; // degrees, clockwise on screen

        bool operator==(const Placement &) const = default;
    };

    QString style;
    QUuid id;
    bool kept = false;

    static constexpr double length = 74;

    std::vector<Placement> placements() const;
    // `entrance` 0 … 1 is how far the tapes have come in: each fades in while
    // it grows from 0.8 of its size about its centre.
    void paint(QPainter &painter, double entrance = 1) const;
};

// What a note's tapes last showed, kept across the faces made for the same
// note on one board, so that a change between the two corner tapes and the
// one top tape swaps them with a pop instead of a jump.
struct NoteTapeMemory {
    std::optional<bool> shownKept;
    // While a swap runs: the tapes it leaves and when it began.
    std::optional<bool> swapFrom;
    Date swapStart;
};

// The peel of a note in its last two hours: it tilts away in depth about its
// top edge, slowly at first and fastest near the end.
namespace LettingGo {
// The tilt in degrees at `at`: 0 until two hours before `expiresAt`, then
// p^1.6 × 12 for the elapsed fraction p, and 12 from `expiresAt` on.
double angle(std::optional<Date> expiresAt, Date at);
// The projection of a tilt about the top edge of a face of `size`, its
// middle fixed, seen with perspective 0.45 (the eye max(w, h) / 0.45 away).
QTransform projection(double degrees, QSizeF size);
} // namespace LettingGo

// When the peel redraws: on the minute grid that starts at `from`, and once
// exactly at `until`.
struct LettingGoSchedule {
    Date from;
    Date until;

    std::vector<Date> entries(Date start) const;
    // The first entry after `start`; none once the peel is over.
    std::optional<Date> next(Date start) const;
};

// The face of a note: coloured paper with its rich text, taped to the board,
// peeling off in its last two hours.
class NoteView : public ItemFace {
public:
    static constexpr QSizeF size{280, 280};
    static constexpr double fontSize = 21;
    // Text wider than the measure: the switch from centred to top-left
    // follows the text laid out at the full face width.
    static constexpr double measureWidth = 280;
    static constexpr QRectF textArea{22, 40, 236, 218};
    static constexpr double topLeftFrom = 168;

    NoteView(NotePayload note, QUuid id, std::shared_ptr<NoteTapeMemory> tapes = nullptr);
    ~NoteView() override;

    static double tapeOffset(const QUuid &id);
    static double tapeAngle(const QUuid &id);
    // Where text of `textSize` sits in the text area: centred while the
    // measured height is below 168, else at its top-left corner.
    static QPointF textOrigin(QSizeF textSize, double measuredHeight);

    // The height of a note document's text laid out at `width`.
    static double measure(const PMNode &document, double width);
    // The text's height laid out at the measuring width.
    double textHeight() const { return layout().height; }
    // The text's size laid out at the area's width.
    QSizeF textSize() const { return layout().size; }

    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override;
    std::optional<Date> nextChange(const PaintContext &context) const override;

    // The note without its peel (the editor overlay and the peel draw this).
    void paintFlat(QPainter &painter) const;

    // How far a swap of tapes has come at `at`, 0 … 1 (1 when none runs).
    double tapeSwap(Date at) const;

private:
    // The text laid out, made on first use: a face whose paper and text are
    // already kept as a picture (see paintFlat) never needs it.
    struct Layout {
        std::unique_ptr<QTextDocument> text;
        double height = 0;
        QSizeF size;
    };

    const Layout &layout() const;
    void paintPaper(QPainter &painter) const;
    void paintText(QPainter &painter) const;
    // Notes what the tapes show at this frame, starting a swap when they changed.
    void observeTapes(const PaintContext &context) const;
    void paintSwapping(QPainter &painter, double swap) const;

    NotePayload m_note;
    QUuid m_id;
    NoteText m_runs;
    // Names what the paper and text look like (the paper and every run's
    // text and attributes), for the kept pictures of them.
    std::uint64_t m_look = 0;
    mutable std::unique_ptr<Layout> m_layout;
    std::shared_ptr<NoteTapeMemory> m_tapes;
};

// The paper's rim alone.
struct NotePaperMarks {
    QString paper;
    void paint(QPainter &painter) const;
};

} // namespace quillet
