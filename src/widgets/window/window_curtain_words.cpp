/*
 * Decides what a drawn curtain says, where it says it and which button it offers. forSlot() boils
 * the presence down to a small value with a state, and the wording, the button and the note are
 * derived from that value on each call. paint() and hit() both go through layout() with the pane
 * they are given, so a press is tested against the place where the button was drawn. Type sizes,
 * gaps and padding are all multiplied by the unit, so the whole group scales together.
 */
#include "window_curtain_words.h"

#include "design/fonts.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/tokens.h"
#include "widgets/board/board_presence.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quillet {

namespace {

constexpr double spacing = 14;
constexpr double padding = 32;
constexpr double hoverScale = 1.04;

QFont wordsFont(double u)
{
    return DS::display(DS::Window::curtainSize * u, QFont::Bold);
}
QFont connectFont(double u)
{
    return DS::display(18.75 * u, QFont::Bold);
}
QFont privacyFont(double u)
{
    return DS::body(DS::Window::curtainButtonSize * u, QFont::DemiBold);
}
QFont noteFont(double u)
{
    return DS::body(12.75 * u, QFont::Normal);
}

// Only the width limits the text; the height of 1e6 leaves room for any number of wrapped lines.
// The flags match those paint() uses for the words and the note, so lines break in the same
// places.
QSizeF textSize(const QFont &font, const QString &text, double width)
{
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text)
        .size();
}

} // namespace

WindowCurtainWords WindowCurtainWords::forSlot(const BoardPresence &presence, PartnerID slot, bool isEditable,
                                               double unit)
{
    WindowCurtainWords words;
    words.isMine = presence.me && *presence.me == slot;
    // Only the other person can be not connected. My own slot is judged by its location sharing
    // alone, even when nobody is paired yet.
    if (!words.isMine && !presence.isPaired(slot)) {
        words.state = WindowCaption::NotConnected{};
    } else if (words.isMine) {
        switch (presence.locationSharing) {
        case LocationSharing::closed:
            words.state = WindowCaption::Closed{};
            break;
        case LocationSharing::denied:
            words.state = WindowCaption::Denied{};
            break;
        // Sharing before the first place arrives reads as asking.
        case LocationSharing::asking:
        case LocationSharing::sharing:
            words.state = WindowCaption::Asking{};
            break;
        }
    } else {
        words.state = WindowCaption::Waiting{};
    }
    words.name = presence.name(slot);
    words.possessive = presence.possessive(slot);
    words.isEditable = isEditable;
    words.unit = unit;
    return words;
}

QString WindowCurtainWords::words() const
{
    // The wording for Closed also covers a side that is not mine, although forSlot() gives that
    // state to my own slot only.
    if (std::holds_alternative<WindowCaption::Closed>(state))
        return isMine ? QStringLiteral("your side of the window") : possessive + QStringLiteral(" side");
    if (std::holds_alternative<WindowCaption::Asking>(state))
        return QStringLiteral("opening…");
    if (std::holds_alternative<WindowCaption::Denied>(state))
        return QStringLiteral("the system is saying no");
    if (std::holds_alternative<WindowCaption::Waiting>(state))
        return QStringLiteral("waiting for ") + name + QStringLiteral("\nto open theirs");
    // What is left is NotConnected.
    return QStringLiteral("nobody's here yet");
}

WindowCurtainWords::Button WindowCurtainWords::button() const
{
    // A button acts on my own location sharing, so the other person's curtain has none, and
    // neither does a board that cannot be edited.
    if (!isMine || !isEditable)
        return Button::none;
    if (std::holds_alternative<WindowCaption::Closed>(state))
        return Button::connect;
    if (std::holds_alternative<WindowCaption::Denied>(state))
        return Button::openPrivacy;
    return Button::none;
}

QString WindowCurtainWords::buttonLabel() const
{
    switch (button()) {
    case Button::connect:
        return QStringLiteral("open my window");
    case Button::openPrivacy:
        return QStringLiteral("turn it on in system settings");
    case Button::none:
        break;
    }
    return {};
}

QString WindowCurtainWords::note() const
{
    // Tied to the button and not to the state, so the promise about the address appears only
    // beside the button that starts sharing.
    return button() == Button::connect ? QStringLiteral("they'll see your neighbourhood, never your address")
                                       : QString();
}

WindowCurtainWords::Layout WindowCurtainWords::layout(const QRectF &pane) const
{
    const double u = unit;
    // A narrow pane could leave less than nothing between the paddings: 60 points at a unit of 1
    // gives -4, which is raised to 1 so that text can still be measured.
    const double width = std::max(1.0, pane.width() - 2 * padding * u);
    Layout layout;
    const QSizeF wordsSize = textSize(wordsFont(u), words(), width);
    QSizeF buttonSize;
    QSizeF noteSize;
    const Button which = button();
    if (which == Button::connect) {
        const QSizeF label = textSize(connectFont(u), buttonLabel(), width);
        buttonSize = QSizeF(label.width() + 44 * u, label.height() + 20 * u);
        noteSize = textSize(noteFont(u), note(), width);
    } else if (which == Button::openPrivacy) {
        const QSizeF label = textSize(privacyFont(u), buttonLabel(), width);
        buttonSize = QSizeF(label.width() + 36 * u, label.height() + 18 * u);
    }
    // Adds up the stack so that it can be centred as a whole. At a unit of 1, words 40 high, a
    // button of 44 and a note of 16 give 40 + 14 + 44 + 14 + 16 = 128, so the words start 64 above
    // the pane's centre. A part that is missing has an empty size and adds no gap either.
    double total = wordsSize.height();
    if (!buttonSize.isEmpty())
        total += spacing * u + buttonSize.height();
    if (!noteSize.isEmpty())
        total += spacing * u + noteSize.height();
    double y = pane.center().y() - total / 2;
    const double cx = pane.center().x();
    layout.words = QRectF(cx - wordsSize.width() / 2, y, wordsSize.width(), wordsSize.height());
    y += wordsSize.height() + spacing * u;
    if (!buttonSize.isEmpty()) {
        layout.button = QRectF(cx - buttonSize.width() / 2, y, buttonSize.width(), buttonSize.height());
        y += buttonSize.height() + spacing * u;
    }
    if (!noteSize.isEmpty())
        layout.note = QRectF(cx - noteSize.width() / 2, y, noteSize.width(), noteSize.height());
    // A part that is not shown keeps its null rectangle, so callers can unite the three without
    // checking which exist.
    return layout;
}

void WindowCurtainWords::paint(QPainter &p, const QRectF &pane, double hover) const
{
    const double u = unit;
    const Layout at = layout(pane);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The other person's words are plain text, never markup.
    p.setFont(wordsFont(u));
    p.setPen(toQColor(DS::Window::curtainInk));
    p.drawText(at.words, Qt::AlignHCenter | Qt::TextWordWrap, words());
    const Button which = button();
    if (which == Button::connect) {
        // Keeps the scaling to the button; the note drawn after the restore stays at its own size
        // and place.
        p.save();
        if (hover > 0) {
            // A hover of 0.5 gives 1 + 0.04 * 0.5 = 1.02. Moving the origin to the button's centre
            // and back makes it grow evenly on all sides instead of sliding away from the pane's
            // corner.
            const double scale = 1 + (hoverScale - 1) * hover;
            p.translate(at.button.center());
            p.scale(scale, scale);
            p.translate(-at.button.center());
        }
        GlassSurface::paint(p, GlassSurface::capsule(at.button), GlassRole::prominent(DS::thread));
        p.setFont(connectFont(u));
        p.setPen(Qt::white);
        p.drawText(at.button, Qt::AlignCenter, buttonLabel());
        p.restore();
        QColor ink = toQColor(DS::Window::curtainInk);
        // Multiplies the ink's own opacity rather than replacing it, so the note stays fainter
        // than the words whatever ink is chosen.
        ink.setAlphaF(ink.alphaF() * 0.85);
        p.setFont(noteFont(u));
        p.setPen(ink);
        p.drawText(at.note, Qt::AlignHCenter | Qt::TextWordWrap, note());
    } else if (which == Button::openPrivacy) {
        GlassSurface::paint(p, GlassSurface::capsule(at.button), GlassRole::regular());
        p.setFont(privacyFont(u));
        p.setPen(toQColor(DS::Glass::ink));
        p.drawText(at.button, Qt::AlignCenter, buttonLabel());
    }
    p.restore();
}

WindowCurtainWords::Button WindowCurtainWords::hit(QPointF point, const QRectF &pane) const
{
    // Asked first, so a curtain without a button costs no text measuring.
    const Button which = button();
    if (which == Button::none)
        return which;
    // Tests the rounded capsule, so the corners of its rectangle do not count. The shape is the
    // unlifted one: the target does not grow with the hover, and a pointer at its edge cannot make
    // the button flicker.
    return GlassSurface::capsule(layout(pane).button).contains(point) ? which : Button::none;
}

} // namespace quillet
