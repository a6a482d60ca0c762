/*
 * Draws a timer card, answers presses and hovering on it, and says when it must be drawn again.
 * Each painting works out the face from the card and the time, notes it in observe(), tints the
 * paper and has paintFace() lay out a column of items. Painting also records the button rectangles
 * and their actions, so press() and hover() answer for what was last drawn. The picker's choice
 * and the typed minutes live in the view, are changed by presses and by the text field, and reach
 * the owner only through the start callback. nextChange() must know each thing that moves in the
 * painting, or that movement stalls.
 */
#include "block_card_view.h"

#include "core/support/unicode_text.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/oklab.h"
#include "design/paper.h"
#include "design/tokens.h"
#include "widgets/items/card_painting.h"
#include "widgets/items/timezones_formatting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillet {
namespace {

using CardPainting::ColumnItem;
using CardPainting::TextLine;

constexpr double frameInterval = 1.0 / 60;
// Leaves 16 on either side, the same inset that the columns below are laid out with; change both
// together.
constexpr double contentWidth = BlockCardView::size.width() - 32;

bool isQuickPick(qint64 minutes)
{
    return std::find(PomodoroRules::quickPicks.begin(), PomodoroRules::quickPicks.end(), minutes) !=
           PomodoroRules::quickPicks.end();
}

// The drawing runs later, once the column has been laid out, so the line and colour are captured
// by value. The item's box starts at the top of the text, hence the ascent added to reach the
// baseline.
ColumnItem textItem(const QString &text, const QFont &font, const QColor &colour, double spaceAbove = 0)
{
    const TextLine line = TextLine::of(text, font);
    return {QSizeF(line.width, line.height()), spaceAbove, [line, colour](QPainter &p, const QRectF &rect) {
                CardPainting::drawLine(p, line, {rect.left(), rect.top() + line.ascent}, colour);
            }};
}

// Shortened to the content width, so a long name in a label cannot widen the column past the
// card's insets.
ColumnItem labelItem(const QString &text)
{
    const QFont font = CardPainting::labelFont(10);
    return textItem(CardPainting::elided(text, font, contentWidth), font, CardPainting::labelColour());
}

// The fade of a state that holds from `from` to `until`.
double fadeBetween(Date at, std::optional<Date> from, std::optional<Date> until)
{
    // Without a start the state never held; without an end, further down, it stays faded in.
    if (!from)
        return 0;
    const double since = at.secondsSince(*from);
    if (since < 0)
        return 0;
    const double in = DS::Motion::backgroundCrossfade.value(since);
    if (!until || at < *until)
        return in;
    // The fade-in goes on under the fade-out, and their product is shown. With the first at 0.8
    // and the second half done the result is 0.4, so a state that ends before it has fully faded
    // in does not jump to full strength first.
    return in * (1 - DS::Motion::backgroundCrossfade.value(at.secondsSince(*until)));
}

// The edge itself counts as running and the end of the fade does not. nextChange() asks this for
// each edge that warmth() and coolness() fade at, to know whether more frames are needed.
bool fadeRunning(Date at, std::optional<Date> edge)
{
    if (!edge)
        return false;
    const double since = at.secondsSince(*edge);
    return since >= 0 && since < DS::Motion::backgroundCrossfade.duration;
}

void paintTrack(QPainter &painter, const QRectF &rect, double progress, bool two)
{
    const double y = rect.center().y();
    CardPainting::paintDashedLine(painter, {rect.left(), y}, {rect.right(), y}, 2, 60, 4, 4,
                                  CardPainting::colour(DS::ink, 0.28));
    painter.setRenderHint(QPainter::Antialiasing);
    // The dot is 10 wide, so its left side travels the width less 10: on a track 200 wide it
    // stands at 95 halfway and at 190 when done. The clamp keeps the marker on the track when
    // progress falls outside 0 to 1.
    const double x = rect.left() + (rect.width() - 10) * std::clamp(progress, 0.0, 1.0);
    if (two) {
        // A shared block gets an outlined pin that runs from one colour to the other; a block of
        // one person gets the plain dot below.
        const QRectF pin(x, y - 5.5, 11, 11);
        QLinearGradient fill(pin.topLeft(), pin.topRight());
        fill.setColorAt(0, toQColor(Paper::color(u"blush")));
        fill.setColorAt(1, toQColor(Paper::color(u"sky")));
        painter.setBrush(fill);
        painter.setPen(QPen(toQColor(DS::ink), 1.5));
        painter.drawEllipse(pin);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(DS::thread));
        painter.drawEllipse(QRectF(x, y - 5, 10, 10));
    }
}

} // namespace

namespace AlarmGlyph {

// The glyph is drawn on a grid of 64 by 60, and the smaller ratio keeps all of that grid inside
// the given size. A box of 58 by 54 allows 0.906 across and 0.9 down, so one grid step is 0.9.
double unit(QSizeF size)
{
    return std::min(size.width() / 64, size.height() / 60);
}

void paint(QPainter &painter, const QRectF &rect)
{
    const double u = unit(rect.size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // Coordinates from here on are grid steps measured from the rectangle's top left corner. Pen
    // widths and ellipse sizes are multiplied by u as well, so the strokes keep their proportions
    // at any size. Space left over by the smaller ratio stays at the right or the bottom.
    const auto P = [u](double x, double y) { return QPointF(x * u, y * u); };
    QPen thick(toQColor(DS::ink), 1.7 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPen thin(toQColor(DS::ink), 1.2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QColor butter = toQColor(Paper::color(u"butter"));

    // A bell: from (x0, 14) to (x1, 6) round c0, then to (x3, 14) round c2.
    const auto bell = [&](double x0, double x1, double c0, double c2, double x3) {
        QPainterPath path(P(x0, 14));
        path.quadTo(P(c0, 4), P(x1, 6));
        path.quadTo(P(c2, 8), P(x3, 14));
        path.closeSubpath();
        painter.setPen(thin);
        painter.setBrush(butter);
        painter.drawPath(path);
    };
    // The second bell mirrors the first about x = 32: each x is 64 less its partner, as in 52 for
    // 12 and 55.5 for 8.5.
    bell(12, 17, 8.5, 24, 22);
    bell(52, 47, 55.5, 40, 42);

    painter.setPen(thick);
    painter.setBrush(toQColor(Paper::paperWhite));
    painter.drawEllipse(QRectF(P(13, 13.5), QSizeF(38 * u, 37 * u)));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(P(19, 47), P(15, 53));
    painter.drawLine(P(45, 47), P(49, 53));
    painter.drawLine(P(32, 32), P(26, 25));
    painter.drawLine(P(32, 32), P(41, 29));
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(DS::ink));
    // Half of 2.8 added to 30.6 is 32, which centres the hub on the point where both hands start.
    painter.drawEllipse(QRectF(P(30.6, 30.6), QSizeF(2.8 * u, 2.8 * u)));
    painter.setPen(thin);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(P(32, 17), P(32, 20));
    painter.drawLine(P(47, 32), P(44, 32));
    painter.drawLine(P(32, 47), P(32, 44));
    painter.drawLine(P(17, 32), P(20, 32));

    QPen ringing = thin;
    ringing.setColor(toQColor(DS::thread));
    painter.setPen(ringing);
    // The arcs come in pairs that end at the same point, (3, 30) on the left and (61, 30) on the
    // right, so each pair reads as one curve bowing away from the clock. The right pair mirrors
    // the left about x = 32.
    for (const auto &[from, control, to] :
         {std::tuple{P(6, 22), P(3.5, 25), P(3, 30)}, std::tuple{P(6, 38), P(3.5, 35), P(3, 30)},
          std::tuple{P(58, 22), P(60.5, 25), P(61, 30)}, std::tuple{P(58, 38), P(60.5, 35), P(61, 30)}}) {
        QPainterPath mark(from);
        mark.quadTo(control, to);
        painter.drawPath(mark);
    }
    painter.restore();
}

} // namespace AlarmGlyph

// The later initialisers read m_card because card has already been moved from, which needs m_card
// to be declared before the members they fill. A card whose minutes are not a quick pick opens on
// "your own" with those minutes in the field; any other opens on its pick, with 40 waiting in the
// field.
BlockCardView::BlockCardView(PomodoroPayload card, FacePresence presence, bool isEditable,
                             Callbacks callbacks)
    : m_card(std::move(card)), m_presence(std::move(presence)), m_isEditable(isEditable),
      m_callbacks(std::move(callbacks)), m_pick(m_card.minutes), m_choosingOwn(!isQuickPick(m_card.minutes)),
      m_ownText(isQuickPick(m_card.minutes) ? QStringLiteral("40") : QString::number(m_card.minutes))
{
    // One look more than there are quick picks: the last index stands for "your own". Each starts
    // at its present choice.
    for (std::size_t word = 0; word <= PomodoroRules::quickPicks.size(); ++word)
        m_chosenLooks.emplace_back(isChosen(word) ? 1 : 0);
}

// Indexes below the number of quick picks mean those picks, and the index after them means "your
// own". Pressing "your own" leaves m_pick as it was, so the flag has to be tested too, or two
// words would look chosen at once.
bool BlockCardView::isChosen(std::size_t word) const
{
    if (word < PomodoroRules::quickPicks.size())
        return !m_choosingOwn && m_pick == PomodoroRules::quickPicks[word];
    return m_choosingOwn;
}

// Sends every look to its target, not just the pressed word's, so the word that loses the choice
// fades while the new one comes up. press() calls this after the action has changed the choice.
// With reduced motion or paused animations the move is asked for without animation.
void BlockCardView::settleChoice(const PaintContext &context)
{
    const bool animate = !context.reduceMotion && !context.animationsPaused;
    for (std::size_t word = 0; word < m_chosenLooks.size(); ++word)
        m_chosenLooks[word].moveTo(isChosen(word) ? 1 : 0, DS::Motion::tick, context.now, animate);
}

// The looks move on a spring, which may pass its target; the clamp keeps the result usable as a
// share for mixing colours and as an opacity. An index without a look counts as not chosen.
double BlockCardView::chosenLook(std::size_t word, Date at) const
{
    return word < m_chosenLooks.size() ? std::clamp(m_chosenLooks[word].value(at), 0.0, 1.0) : 0;
}

// Answers how far the running figure has rolled from the previous second's digits to the present
// ones, 1 meaning that it stands still. The value is worked out from the card and the time alone,
// so no roll has to be stored or started.
double BlockCardView::figureRoll(const PomodoroPayload &card, Date at)
{
    if (PomodoroRules::face(card, at) != PomodoroFace::running || !PomodoroRules::endsAt(card))
        return 1;
    // The figure shows the seconds left rounded up, so it drops as the
    // time left passes a whole second.
    const double left = PomodoroRules::remaining(card, at);
    // With 1498.8 s left the figure shows 1499 and took that value 0.2 s ago.
    const double since = std::ceil(left) - left;
    // The first figure of a block rolls from nothing it showed before.
    const bool shownBefore = card.startedAt && at.secondsSince(*card.startedAt) > since;
    // A time left that is infinite makes the subtraction above NaN, which gives no moment to roll
    // from. For the start, take 0.3 s gone and a figure that is 0.3 s old: it is the first one, so
    // it stands still. At 1.2 s gone with a figure 0.2 s old, an earlier one was shown and the
    // roll runs.
    if (!std::isfinite(since) || !shownBefore || DS::Motion::tick.isSettled(since))
        return 1;
    return DS::Motion::tick.value(since);
}

// Progress of the new face's arrival, where 1 means that only the present face is to be drawn. The
// negated test also ends the change when the time given lies before its start or cannot be
// compared.
double BlockCardView::faceChange(Date at) const
{
    if (!m_faceChange)
        return 1;
    const double since = at.secondsSince(m_faceChange->start);
    if (!(since >= 0) || DS::Motion::arrival.isSettled(since))
        return 1;
    return DS::Motion::arrival.value(since);
}

// The picker's choice and the typed minutes are left alone, so a card arriving while someone is
// choosing does not undo their choice. A change of face is not handled here either: the next
// painting notices it in observe().
void BlockCardView::setCard(PomodoroPayload card, FacePresence presence, bool isEditable)
{
    m_card = std::move(card);
    m_presence = std::move(presence);
    m_isEditable = isEditable;
}

// Drops whatever is not a number and stops after three kept characters, so "1a2b34" becomes "123".
// The count is of whole characters as UnicodeText splits them, not of QChar units, so a number
// stored as a surrogate pair is not cut in two.
QString BlockCardView::filterOwnMinutes(const QString &text)
{
    QString kept;
    int count = 0;
    for (const QString &character : UnicodeText::characters(text)) {
        if (count == 3)
            break;
        if (UnicodeText::isNumber(character)) {
            kept += character;
            ++count;
        }
    }
    return kept;
}

void BlockCardView::typeOwnMinutes(const QString &text)
{
    m_ownText = filterOwnMinutes(text);
}

qint64 BlockCardView::chosenMinutes(bool choosingOwn, qint64 pick, const QString &ownText)
{
    const auto clamp = [](qint64 m) {
        return std::clamp(m, PomodoroRules::minMinutes, PomodoroRules::maxMinutes);
    };
    if (!choosingOwn)
        return pick;
    // The typing filter goes by UnicodeText::isNumber, while the parsing here takes only 0 to 9,
    // so other text falls back to the first quick pick. Nine digits at most keep the value far
    // inside 64 bits, so the conversion cannot overflow before the clamp brings it into range.
    const bool digits =
        !ownText.isEmpty() && ownText.size() <= 9 &&
        std::all_of(ownText.begin(), ownText.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return clamp(digits ? ownText.toLongLong() : PomodoroRules::quickPicks.front());
}

// The shared case is tested first, so a block both take part in never carries the starter's name.
// A shared block of 25 minutes reads "both of you · 25", and one with no starter reads "a timer ·
// 25". Phases without a text of their own leave the switch and get the plain title.
QString BlockCardView::label(const PomodoroPayload &card, const FacePresence &presence)
{
    const QString n = QString::number(card.minutes);
    switch (card.phase) {
    case PomodoroPhase::block:
        if (PomodoroRules::isShared(card))
            return QStringLiteral("both of you \u00b7 ") + n;
        if (card.startedBy)
            return presence.possessive(*card.startedBy) + QStringLiteral(" timer \u00b7 ") + n;
        return QStringLiteral("a timer \u00b7 ") + n;
    case PomodoroPhase::coolDown:
        return QStringLiteral("cooling down \u00b7 ") + n;
    case PomodoroPhase::resting:
        break;
    }
    return QStringLiteral("pomodoro");
}

// The end of the running time comes first and the end of the ringing second. nextChange() stops at
// the first moment after now, so this order must hold. A card without an end has no turns.
std::vector<Date> BlockCardView::turns(const PomodoroPayload &card)
{
    const auto end = PomodoroRules::endsAt(card);
    if (!end)
        return {};
    return {*end, end->addingSeconds(PomodoroRules::restsAfterRinging)};
}

// Counts characters instead of measuring glyphs, so the figure's box stays equally wide while its
// digits change; only a change in the number of characters alters it.
double BlockCardView::figureWidth(const QString &figure)
{
    return double(figure.size()) * figureAdvance * figureTightening;
}

BlockCardView::BottomLine BlockCardView::bottomLine(const PomodoroPayload &card, const FacePresence &presence,
                                                    bool isEditable, const QLocale &locale,
                                                    const QTimeZone &zone)
{
    // Only a block started by someone else and not yet shared offers joining. This comes before
    // the clock text, so such a card does not say when it ends.
    if (card.phase == PomodoroPhase::block && !PomodoroRules::isShared(card) && card.startedBy &&
        card.startedBy != presence.me) {
        if (isEditable)
            return {BottomLine::Kind::joinButton, QStringLiteral("join timer")};
        return {BottomLine::Kind::quiet, QStringLiteral("join it from the tray menu")};
    }
    const auto end = PomodoroRules::endsAt(card);
    if (!end)
        return {};
    const auto clock = TimezonesFormatting::clock(*end, zone, locale);
    // A locale that gives a meridiem yields a line like "ends at 3:25 PM"; without one the line
    // stops after the time, as in "ends at 15:25".
    QString text = card.phase == PomodoroPhase::coolDown ? QStringLiteral("back") : QStringLiteral("ends");
    text += QStringLiteral(" at ") + clock.time;
    if (!clock.meridiem.isEmpty())
        text += u' ' + clock.meridiem;
    return {BottomLine::Kind::quiet, text};
}

// Rises when the block ends and falls once restsAfterRinging has passed, the same two moments that
// turns() lists. A block still running lies before the first of them and gets 0.
double BlockCardView::warmth(const PomodoroPayload &card, Date at)
{
    if (card.phase != PomodoroPhase::block)
        return 0;
    const auto end = PomodoroRules::endsAt(card);
    if (!end)
        return 0;
    return fadeBetween(at, end, end->addingSeconds(PomodoroRules::restsAfterRinging));
}

// Unlike warmth(), this covers the running time itself: it rises at the start of the cool-down and
// falls at its end. A cool-down without a start stays at 0.
double BlockCardView::coolness(const PomodoroPayload &card, Date at)
{
    if (card.phase != PomodoroPhase::coolDown)
        return 0;
    return fadeBetween(at, card.startedAt, PomodoroRules::endsAt(card));
}

// Called at the start of each painting to compare the face with the one drawn before. It works
// from a const method because paint() is one, so the members it writes have to be mutable. A
// change is also dropped once faceChange() reaches 1, after which the old face is no longer drawn.
void BlockCardView::observe(PomodoroFace face, const PaintContext &context) const
{
    // Read before m_lastFace is overwritten below. It needs a running face to have been drawn
    // earlier, so a card first seen when its time is already up does not ring.
    const bool rang = m_lastFace == PomodoroFace::running && face == PomodoroFace::rung;
    const Date t = context.now;
    // A face that moves on while motion is allowed springs in over the one
    // it leaves, drawn as it was last seen; otherwise the change lands at once.
    if (m_lastFace && *m_lastFace != face && !context.reduceMotion && !context.animationsPaused)
        m_faceChange = FaceChange{*m_lastFace, m_lastCard, m_lastDrawn, t};
    else if (context.reduceMotion || context.animationsPaused || faceChange(t) >= 1)
        m_faceChange.reset();
    // Stored only now, because the change above takes the old face, card and time from these
    // members.
    m_lastFace = face;
    m_lastCard = m_card;
    m_lastDrawn = t;
    // Comes last, when the rung face is already on record: if the callback leads to another
    // painting, that one finds no change and does not ring a second time.
    if (rang && m_callbacks.onRang)
        m_callbacks.onRang();
}

// The two lists are matched by index in press(), so they must be filled and cleared together.
void BlockCardView::addButton(const QString &title, const QRectF &rect, std::function<void()> action) const
{
    m_buttonRects.push_back({title, rect});
    m_buttonActions.push_back(std::move(action));
}

// Builds the editable resting face for two users: paintFace() passes the time to get looks in
// mid-animation, while textField() passes none and needs only the sizes. The indexes kept in the
// column let both find the picker, field and start rows again after layout.
BlockCardView::RestingColumn BlockCardView::restingColumn(std::optional<Date> now) const
{
    RestingColumn column;
    // The actions change the picker's state although the column is built in a const method. They
    // hold this view's address, so they must not be kept longer than the view, and writing through
    // it needs the view itself not to be const.
    auto *self = const_cast<BlockCardView *>(this);
    column.items.push_back(labelItem(QStringLiteral("start a timer")));
    // The picker: quick picks and "your own", on one baseline.
    struct Word {
        QString text;
        double size;
        double chosen;
        std::function<void()> action;
    };
    std::vector<Word> words;
    // How chosen each word looks: its choice, or where the tick spring has
    // brought it when the card is drawn.
    const auto look = [&](std::size_t word) {
        return now ? chosenLook(word, *now) : (isChosen(word) ? 1.0 : 0.0);
    };
    for (std::size_t i = 0; i < PomodoroRules::quickPicks.size(); ++i) {
        const qint64 m = PomodoroRules::quickPicks[i];
        words.push_back({QString::number(m), 24, look(i), [self, m] {
                             self->m_choosingOwn = false;
                             self->m_pick = m;
                         }});
    }
    // The argument is built before the word is added, so words.size() is still the number of quick
    // picks, which is the index of "your own".
    words.push_back(
        {QStringLiteral("your own"), 17, look(words.size()), [self] { self->m_choosingOwn = true; }});
    std::vector<TextLine> lines;
    double width = 0;
    double ascent = 0;
    double descent = 0;
    // The words come in two sizes, 24 and 17, so the row takes the largest ascent and descent
    // among them and sets all on one baseline.
    for (const Word &word : words) {
        lines.push_back(TextLine::of(word.text, DS::display(word.size, QFont::Bold)));
        width += lines.back().width;
        ascent = std::max(ascent, lines.back().ascent);
        descent = std::max(descent, lines.back().descent);
        column.words.push_back({word.text, lines.back().width, word.action});
    }
    // Four words have three gaps, 42 in all. The list always holds "your own", so the subtraction
    // cannot wrap. The same 14 is used where the words are drawn and where paintFace() places
    // their buttons.
    width += 14 * double(words.size() - 1);
    column.picker = column.items.size();
    column.items.push_back(
        {QSizeF(width, ascent + descent + 2), 2, [words, lines, ascent](QPainter &p, const QRectF &rect) {
             double x = rect.left();
             for (std::size_t i = 0; i < words.size(); ++i) {
                 const TextLine &line = lines[i];
                 const double chosen = words[i].chosen;
                 CardPainting::drawLine(p, line, {x, rect.top() + ascent},
                                        toQColor(chosen >= 1   ? DS::ink
                                                 : chosen <= 0 ? DS::taupe
                                                               : mixPerceptual(DS::taupe, DS::ink, chosen)));
                 // Measured from the word's own descent, so the smaller word's bar keeps the same
                 // distance to its text. With a descent of 6 the bar runs from 5.5 to 8 below the
                 // baseline; the 2 added to the row's height makes room for it.
                 const double bottom = rect.top() + ascent + line.descent + 2;
                 if (chosen > 0)
                     p.fillRect(QRectF(x, bottom - 2.5, line.width, 2.5),
                                CardPainting::colour(DS::thread, chosen));
                 x += line.width + 14;
             }
         }});
    if (m_choosingOwn) {
        const QFont fieldFont = DS::display(ownFieldFontSize, QFont::Bold);
        const TextLine field =
            TextLine::of(m_ownText.isEmpty() ? QStringLiteral("40") : m_ownText, fieldFont);
        const TextLine unit = TextLine::of(QStringLiteral("min"), DS::body(12));
        const bool placeholder = m_ownText.isEmpty();
        // A field laid over the card by its host shows the typed text itself.
        const bool drawText = !m_fieldShown;
        const double rowAscent = std::max(field.ascent, unit.ascent);
        // Taken just before the item is added, so it is that item's index. The field index is set
        // only when "your own" is chosen, and textField() checks for that before it uses it.
        column.field = column.items.size();
        // The width reserved for the digits is fixed, so the unit and the bar stay put while the
        // text grows, and the digits are centred in it.
        column.items.push_back(
            {QSizeF(ownFieldWidth + 6 + unit.width, rowAscent + std::max(field.descent, unit.descent)), 0,
             [field, unit, rowAscent, placeholder, drawText](QPainter &p, const QRectF &rect) {
                 const double baseline = rect.top() + rowAscent;
                 if (drawText)
                     CardPainting::drawLine(
                         p, field, {rect.left() + (ownFieldWidth - field.width) / 2, baseline},
                         placeholder ? CardPainting::colour(DS::ink, 0.25) : toQColor(DS::ink));
                 p.fillRect(QRectF(rect.left(), rect.bottom() - 2.5, ownFieldWidth, 2.5),
                            toQColor(DS::thread));
                 CardPainting::drawLine(p, unit, {rect.left() + ownFieldWidth + 6, baseline},
                                        toQColor(DS::inkMuted));
             }});
    }
    const CardPainting::Capsule start{QStringLiteral("start")};
    // A half-finished hover gives 1.02. The scale touches only the drawing: the layout keeps the
    // capsule's plain size, so neither the rows nor the button's rectangle move under the pointer.
    const double scale = now ? 1 + 0.04 * m_hover.value(*now) : 1;
    column.start = column.items.size();
    column.items.push_back({start.sizeHint(), 4, [start, scale](QPainter &p, const QRectF &rect) {
                                start.paint(p, rect, scale);
                            }});
    return column;
}

// Tells the host where to lay a real text field and what to put in it. The place comes from laying
// out the same column as paintFace() draws, so the insets of 16 and 12 and the spacing of 4 must
// match there, or the field drifts off its painted row.
std::optional<FaceTextField> BlockCardView::textField() const
{
    // The face last drawn decides; before the first drawing, a card at rest.
    const bool resting =
        m_lastFace ? *m_lastFace == PomodoroFace::resting : m_card.phase == PomodoroPhase::resting;
    // Choosing own minutes is also what makes restingColumn() add the field row, so column.field
    // holds a value past this point.
    if (!m_isEditable || !m_choosingOwn || !resting)
        return std::nullopt;
    const RestingColumn column = restingColumn();
    const QRectF frame(QPointF(0, 0), size);
    const auto rects = CardPainting::layoutColumn(frame.adjusted(16, 12, -16, -12), 4, column.items);
    const QRectF row = rects[*column.field];
    FaceTextField field;
    field.name = QStringLiteral("ownMinutes");
    // Above the bar that underlines it.
    field.rect = QRectF(row.left(), row.top(), ownFieldWidth, row.height() - 2.5);
    field.font = DS::display(ownFieldFontSize, QFont::Bold);
    field.alignment = Qt::AlignCenter;
    field.placeholder = QStringLiteral("40");
    field.text = m_ownText;
    field.filter = &BlockCardView::filterOwnMinutes;
    auto *self = const_cast<BlockCardView *>(this);
    // Holds the view's address: the field must stop reporting edits before the view goes away.
    field.edited = [self](const QString &text) { self->typeOwnMinutes(text); };
    return field;
}

// The answer tells whether the change shows on the card. The flag only decides whether the typed
// text is painted, and that row exists only while "your own" is chosen.
bool BlockCardView::setTextFieldShown(bool shown)
{
    if (m_fieldShown == shown)
        return false;
    m_fieldShown = shown;
    return m_choosingOwn;
}

// Goes by the rectangles and titles of the last painting, so the titles tested here must stay in
// step with those paintFace() registers. No point means that nothing is hovered, which lets the
// capsule shrink back.
bool BlockCardView::hover(std::optional<QPointF> point, const PaintContext &context)
{
    // Only the filled capsule showing ("start" or the cool-down) answers.
    bool over = false;
    if (point)
        for (const Button &button : m_buttonRects)
            if ((button.title == QStringLiteral("start") ||
                 button.title.startsWith(QStringLiteral("cool down"))) &&
                button.rect.contains(*point))
                over = true;
    return m_hover.set(over, context.now);
}

// The size handed in is ignored, and the card is laid out at its own fixed size. observe() has to
// run before faceChange() is read, so that a new face starts its change within this painting.
void BlockCardView::paint(QPainter &painter, QSizeF, const PaintContext &context) const
{
    const Date t = context.now;
    const PomodoroFace face = PomodoroRules::face(m_card, t);
    observe(face, context);
    m_buttonRects.clear();
    m_buttonActions.clear();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF frame(QPointF(0, 0), size);
    const double warm = warmth(m_card, t);
    const double cool = coolness(m_card, t);
    const Rgba sky = Paper::color(u"sky");
    // Cooling needs the cool-down phase and warmth the block phase, so at most one of the two is
    // above 0 and the mixes do not compete. Halfway into a cool-down's fade the paper is half of
    // the way to its sky tint.
    Rgba fill = mixPerceptual(Paper::cream, mixPerceptual(Paper::cream, sky, 0.45), cool);
    fill = mixPerceptual(fill, mixPerceptual(Paper::cream, DS::threadSoft, 0.75), warm);
    Rgba edge = mixPerceptual(Paper::creamEdge, sky.withAlpha(0.9), cool);
    edge = mixPerceptual(edge, DS::thread.withAlpha(0.28), warm);
    CardPainting::paintPaper(painter, frame, DS::Paper::cardCorner, toQColor(fill), toQColor(edge));

    // While the face changes, the one it leaves fades out as last drawn and
    // the new one springs in over it; only the new face's buttons answer.
    const double change = faceChange(t);
    if (change < 1 && m_faceChange) {
        painter.save();
        painter.setOpacity(std::clamp(1 - change, 0.0, 1.0));
        // Painted for the moment it was last drawn, so its figure stands still, and without
        // motion, so it does not roll. The alarm gets what is left of the change and shrinks as
        // the new face grows.
        paintFace(painter, m_faceChange->from, m_faceChange->card, m_faceChange->frozenAt, 1 - change, false);
        painter.restore();
        m_buttonRects.clear();
        m_buttonActions.clear();
        // The spring may pass 1, which is no valid opacity. The closing restore() undoes this
        // setting.
        painter.setOpacity(std::clamp(change, 0.0, 1.0));
    }
    paintFace(painter, face, m_card, t, change, !context.reduceMotion && !context.animationsPaused);
    painter.restore();
}

// Only adds buttons, so the caller clears the lists first. The editable resting and rung faces
// place their own buttons and return early, while the others share the layout at the end. Of the
// two last parameters, glyph sizes the alarm and motion lets the running figure roll.
void BlockCardView::paintFace(QPainter &painter, PomodoroFace face, const PomodoroPayload &card, Date t,
                              double glyph, bool motion) const
{
    painter.save();
    const QRectF frame(QPointF(0, 0), size);
    std::vector<ColumnItem> items;
    // Buttons are placed after layout: the index of each item and its action.
    std::vector<std::tuple<std::size_t, QString, std::function<void()>>> pressable;
    const auto button = [&](ColumnItem item, QString title, std::function<void()> action) {
        // The index is taken before the item is added, so it points at that item once the column
        // has been laid out.
        pressable.emplace_back(items.size(), std::move(title), std::move(action));
        items.push_back(std::move(item));
    };
    const auto capsuleItem = [](CardPainting::Capsule capsule, double spaceAbove) {
        return ColumnItem{capsule.sizeHint(), spaceAbove,
                          [capsule](QPainter &p, const QRectF &rect) { capsule.paint(p, rect); }};
    };
    if (face == PomodoroFace::resting && m_isEditable) {
        const RestingColumn column = restingColumn(t);
        const auto rects =
            CardPainting::paintColumn(painter, frame.adjusted(16, 12, -16, -12), 4, column.items);
        // The picker's words are buttons of their own.
        double x = rects[column.picker].left();
        // Repeats the walk by which restingColumn() draws the words, so each rectangle covers its
        // own word. The buttons take the full height of the row, which gives the smaller word the
        // same height to press as the picks.
        for (const auto &[text, width, action] : column.words) {
            addButton(text, QRectF(x, rects[column.picker].top(), width, rects[column.picker].height()),
                      action);
            x += width + 14;
        }
        addButton(QStringLiteral("start"), rects[column.start], [this] {
            // The minutes are read at the press: the field may have changed
            // since the card was last drawn.
            if (m_callbacks.onStart)
                m_callbacks.onStart(chosenMinutes());
        });
        painter.restore();
        return;
    }

    if (face == PomodoroFace::resting) {
        items.push_back(labelItem(QStringLiteral("pomodoro")));
        // Shows the whole length of the card's block, 1500 s for 25 minutes, in faint ink because
        // nothing is counting.
        items.push_back(textItem(PomodoroFormatting::figure(double(card.minutes) * 60), DS::digits(40),
                                 CardPainting::colour(DS::ink, 0.3)));
        items.push_back(CardPainting::quietLine(QStringLiteral("start one in the editor"), contentWidth));
    } else if (face == PomodoroFace::running) {
        items.push_back(labelItem(label(card, m_presence)));
        const double left = PomodoroRules::remaining(card, t);
        const QString figure = PomodoroFormatting::figure(left);
        const TextLine figureLine = TextLine::of(figure, DS::digits(40));
        const double figureBox = figureWidth(figure);
        const double roll = motion ? figureRoll(card, t) : 1;
        // The figure a second ago, which the changed digits roll from.
        const TextLine wasLine =
            TextLine::of(PomodoroFormatting::figure(std::ceil(left) + 1), DS::digits(40));
        items.push_back({QSizeF(figureBox, figureLine.height()), 2,
                         [figureLine, wasLine, roll](QPainter &p, const QRectF &rect) {
                             // Each line is centred by its own width, but both use the new
                             // figure's ascent, so old and new digits share a baseline during the
                             // roll.
                             const auto at = [&rect, &figureLine](const TextLine &line) {
                                 return QPointF(rect.center().x() - line.width / 2,
                                                rect.top() + figureLine.ascent);
                             };
                             if (roll >= 1 || wasLine.text == figureLine.text)
                                 CardPainting::drawLine(p, figureLine, at(figureLine), toQColor(DS::ink));
                             else
                                 CardPainting::drawRolling(p, wasLine, at(wasLine), figureLine,
                                                           at(figureLine), toQColor(DS::ink), roll);
                         }});
        const double progress = PomodoroRules::progress(card, t);
        const bool two = PomodoroRules::isShared(card);
        items.push_back({QSizeF(contentWidth, 12), 6, [progress, two](QPainter &p, const QRectF &rect) {
                             paintTrack(p, rect, progress, two);
                         }});
        const BottomLine bottom = bottomLine(card, m_presence, m_isEditable);
        if (bottom.kind == BottomLine::Kind::joinButton) {
            CardPainting::Capsule join{bottom.text, false, 12, 5};
            button(capsuleItem(join, 2), bottom.text, [this] {
                if (m_callbacks.onJoin)
                    m_callbacks.onJoin();
            });
        } else if (bottom.kind == BottomLine::Kind::quiet) {
            items.push_back(CardPainting::quietLine(bottom.text, contentWidth));
        }
    } else {
        items.push_back(labelItem(label(card, m_presence)));
        // The alarm comes and goes growing from (or shrinking to) 0.6 of its size.
        const double glyphScale = 0.6 + 0.4 * glyph;
        // A glyph value of 0.5 draws the alarm at 0.8 of its size. Moving the centre to the origin
        // and back makes it scale about its middle, and its box in the column stays 58 by 54, so
        // the lines below do not shift.
        items.push_back({QSizeF(58, 54), 0, [glyphScale](QPainter &p, const QRectF &rect) {
                             p.save();
                             p.translate(rect.center());
                             p.scale(glyphScale, glyphScale);
                             p.translate(-rect.center());
                             AlarmGlyph::paint(p, rect);
                             p.restore();
                         }});
        items.push_back(
            textItem(QStringLiteral("time's up!"), DS::display(24, QFont::Bold), toQColor(DS::thread)));
        if (m_isEditable) {
            const CardPainting::Capsule coolDown{QStringLiteral("cool down \u00b7 ") +
                                                 QString::number(PomodoroRules::coolDownMinutes)};
            const TextLine done = TextLine::of(QStringLiteral("done"), DS::body(12));
            const QSizeF capsule = coolDown.sizeHint();
            // The capsule and "done" share one item, because the column stacks its items
            // downwards. The gap of 10 comes back in the drawing and in the rectangle of "done".
            const QSizeF row(capsule.width() + 10 + done.width, std::max(capsule.height(), done.height()));
            const std::size_t rowIndex = items.size();
            const double scale = 1 + 0.04 * m_hover.value(t);
            items.push_back({row, 0, [coolDown, capsule, done, scale](QPainter &p, const QRectF &rect) {
                                 coolDown.paint(p,
                                                QRectF(rect.left(), rect.center().y() - capsule.height() / 2,
                                                       capsule.width(), capsule.height()),
                                                scale);
                                 CardPainting::drawLine(p, done,
                                                        {rect.left() + capsule.width() + 10,
                                                         rect.center().y() - done.height() / 2 + done.ascent},
                                                        CardPainting::colour(DS::inkMuted, 0.75));
                             }});
            const auto rects = CardPainting::paintColumn(painter, frame.adjusted(16, 12, -16, -12), 4, items);
            const QRectF r = rects[rowIndex];
            // The row is a single item, so its rectangle is split by hand here instead of going
            // through the list of pressable items. Both parts take the row's full height, which
            // makes the small word easier to hit.
            addButton(coolDown.title, QRectF(r.left(), r.top(), capsule.width(), r.height()), [this] {
                if (m_callbacks.onCoolDown)
                    m_callbacks.onCoolDown();
            });
            addButton(QStringLiteral("done"),
                      QRectF(r.left() + capsule.width() + 10, r.top(), done.width, r.height()), [this] {
                          if (m_callbacks.onDone)
                              m_callbacks.onDone();
                      });
            painter.restore();
            return;
        }
        items.push_back(CardPainting::quietLine(QStringLiteral("cool down from the editor or the tray menu"),
                                                contentWidth));
    }
    const auto rects = CardPainting::paintColumn(painter, frame.adjusted(16, 12, -16, -12), 4, items);
    for (const auto &[index, title, action] : pressable)
        addButton(title, rects[index], action);
    painter.restore();
}

// Answers the earliest moment at which the card would look different or must ring, or nothing when
// no such moment is ahead. Each source of change offers its own moment and consider() keeps the
// soonest.
std::optional<Date> BlockCardView::nextChange(const PaintContext &context) const
{
    const Date now = context.now;
    std::optional<Date> next;
    const auto consider = [&next](Date at) {
        if (!next || at < *next)
            next = at;
    };
    // The turns come whether or not the board is seen, so a covered card
    // still rings at the end and rests an hour later.
    for (Date turn : turns(m_card))
        if (turn > now) {
            consider(turn);
            break;
        }
    // A card out of sight needs no frames, only the turns gathered above.
    if (!context.isSeen)
        return next;
    if (PomodoroRules::face(m_card, now) == PomodoroFace::running) {
        // Live: the figure changes when the seconds left pass a whole number.
        const double left = PomodoroRules::remaining(m_card, now);
        const double fraction = left - std::floor(left);
        // With 1498.8 s left the figure shows 1499 and drops in 0.8 s. Exactly on a whole second
        // the fraction is 0, and a full second is asked for, since waiting 0 would ask for this
        // same moment again.
        consider(now.addingSeconds(fraction > 0 ? fraction : 1));
    }
    const auto end = PomodoroRules::endsAt(m_card);
    // These are the edges at which warmth() and coolness() fade: the end of the block and of its
    // ringing, and the start and end of a cool-down. A new fade there needs its edges here too.
    const bool fading =
        (m_card.phase == PomodoroPhase::block &&
         (fadeRunning(now, end) ||
          fadeRunning(now, end ? std::optional(end->addingSeconds(PomodoroRules::restsAfterRinging))
                               : std::nullopt))) ||
        (m_card.phase == PomodoroPhase::coolDown &&
         (fadeRunning(now, m_card.startedAt) || fadeRunning(now, end)));
    // Colour fades go on under reduced motion and stop only when animations are paused; the
    // movements below stop for either.
    if (fading && !context.animationsPaused)
        consider(now.addingSeconds(frameInterval));
    const bool moving =
        faceChange(now) < 1 || std::any_of(m_chosenLooks.begin(), m_chosenLooks.end(),
                                           [now](const AnimatedValue &look) { return look.isMoving(now); });
    if (moving && !context.animationsPaused && !context.reduceMotion)
        consider(now.addingSeconds(frameInterval));
    // The figure's roll is small and quick: half the frames do.
    if (figureRoll(m_card, now) < 1 && !context.animationsPaused && !context.reduceMotion)
        consider(now.addingSeconds(2 * frameInterval));
    if (const std::optional<Date> frame = m_hover.nextFrame(now))
        consider(*frame);
    return next;
}

// Goes through the buttons in the order they were added, and the first one under the point takes
// the press. A press on a button counts as handled even when the callback behind it is not set.
bool BlockCardView::press(QPointF point, const PaintContext &context)
{
    for (std::size_t i = 0; i < m_buttonRects.size(); ++i)
        if (m_buttonRects[i].rect.contains(point)) {
            // Copied first: an action may change the face's state.
            const auto action = m_buttonActions[i];
            action();
            // Runs after the action so that the looks head for the new choice. The view is still
            // used here, so an action must not destroy it.
            settleChoice(context);
            return true;
        }
    return false;
}

} // namespace quillet
