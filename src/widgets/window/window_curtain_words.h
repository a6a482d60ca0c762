#pragma once

#include "core/window/window_caption.h"

#include <QRectF>
#include <QString>

class QPainter;

namespace quillet {

struct BoardPresence;

// The words on a curtain: why the view is missing and, on my own pane of an
// editable board, the button that opens my window or the one that leads to the
// system's privacy settings. The buttons are painted hit areas; the backdrop
// hands presses on them to its actions.
struct WindowCurtainWords {
    enum class Button { none, connect, openPrivacy };

    WindowCaption::State state = WindowCaption::NotConnected{};
    QString name;
    QString possessive;
    bool isMine = false;
    bool isEditable = false;
    double unit = 1;

    // The words for a curtain slot (which has no place) of `presence`.
    static WindowCurtainWords forSlot(const BoardPresence &presence, PartnerID slot, bool isEditable,
                                      double unit);

    QString words() const;
    Button button() const;
    QString buttonLabel() const;
    // The line under the open-my-window button; empty for the other button.
    QString note() const;

    // Where the parts lie, centred on `pane`.
    struct Layout {
        QRectF words;
        QRectF button; // empty without a button
        QRectF note;   // empty without a note
    };
    Layout layout(const QRectF &pane) const;
    // `hover` runs from 0 (pointer away) to 1 (over the button).
    void paint(QPainter &painter, const QRectF &pane, double hover) const;
    Button hit(QPointF point, const QRectF &pane) const;

    friend bool operator==(const WindowCurtainWords &, const WindowCurtainWords &) = default;
};

} // namespace quillet
