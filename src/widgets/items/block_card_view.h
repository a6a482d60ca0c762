#pragma once

#include "core/model/pomodoro_payload.h"
#include "core/protocol/pomodoro_rules.h"
#include "widgets/items/card_painting.h"
#include "widgets/items/face_hover.h"
#include "widgets/items/face_presence.h"
#include "widgets/items/item_face.h"
#include "widgets/support/animated_value.h"

#include <QLocale>
#include <QRectF>
#include <QSizeF>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <tuple>
#include <vector>

namespace quillet {

// The drawn alarm clock of a rung block card, in a 64 × 60 design space
// scaled by min(width / 64, height / 60) and set at the top-left of its rect.
namespace AlarmGlyph {
void paint(QPainter &painter, const QRectF &rect);
double unit(QSizeF size);
} // namespace AlarmGlyph

// The shared focus-block card, 236 × 150: pick a length and start a block,
// join the other person's, watch it count down on a track, and cool down once
// it rings. The card holds no timing rules of its own (they are the
// payload's) and never changes the payload: it reports choices through its
// callbacks. Its own choice of minutes and its memory of the last face shown
// live as long as the face, so the board keeps one face per card and hands it
// new payloads with setCard().
class BlockCardView final : public ItemFace {
public:
    static constexpr QSizeF size{236, 150};
    // The digit advance of the 40-point figure font, and the share of it the
    // figure's fixed width allows per character.
    static constexpr double figureAdvance = 24;
    static constexpr double figureTightening = 0.92;

    struct Callbacks {
        std::function<void(qint64)> onStart;
        std::function<void()> onJoin;
        std::function<void()> onCoolDown;
        std::function<void()> onDone;
        std::function<void()> onRang;
    };

    BlockCardView(PomodoroPayload card, FacePresence presence, bool isEditable, Callbacks callbacks);

    // New values for the same card; the own choice of minutes stays.
    void setCard(PomodoroPayload card, FacePresence presence, bool isEditable);
    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    const PomodoroPayload &card() const { return m_card; }

    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override;
    std::optional<Date> nextChange(const PaintContext &context) const override;
    bool press(QPointF point, const PaintContext &context) override;
    // The pointer over the filled capsule ("start" or the cool-down) grows its label.
    bool hover(std::optional<QPointF> point, const PaintContext &context) override;
    bool isHovering() const { return m_hover.isOn(); }
    // While "your own" is chosen on the resting card: the own-minutes field.
    std::optional<FaceTextField> textField() const override;
    bool setTextFieldShown(bool shown) override;

    static constexpr double ownFieldWidth = 52;
    static constexpr double ownFieldFontSize = 24;

    // The own-minutes field's text, as typed: reduced to its numeric
    // characters, then to the first three of them.
    void typeOwnMinutes(const QString &text);
    const QString &ownText() const { return m_ownText; }
    bool choosingOwn() const { return m_choosingOwn; }
    qint64 pick() const { return m_pick; }
    qint64 chosenMinutes() const { return chosenMinutes(m_choosingOwn, m_pick, m_ownText); }

    // Where the face's buttons were last drawn, by title, for hosts and tests.
    struct Button {
        QString title;
        QRectF rect;
    };
    const std::vector<Button> &buttons() const { return m_buttonRects; }

    // ---- pure helpers --------------------------------------------------------

    static QString filterOwnMinutes(const QString &text);
    // The quick pick, or the own minutes (digits 0-9 only) limited to 1…180,
    // or the first quick pick when the own text is empty or not such digits.
    static qint64 chosenMinutes(bool choosingOwn, qint64 pick, const QString &ownText);
    // The caption of the running and rung faces.
    static QString label(const PomodoroPayload &card, const FacePresence &presence);
    // When the face can change by itself: the end and an hour after it.
    static std::vector<Date> turns(const PomodoroPayload &card);
    // The fixed width of the running figure: characters × 24 × 0.92.
    static double figureWidth(const QString &figure);
    // How far the running figure's last change has come at `at`, 0 … 1 on
    // the tick spring (the figure rolls as each second drops); 1 once settled
    // or when the card is not running.
    static double figureRoll(const PomodoroPayload &card, Date at);

    // The line under the running track.
    struct BottomLine {
        enum class Kind { none, joinButton, quiet } kind = Kind::none;
        QString text;
        friend bool operator==(const BottomLine &, const BottomLine &) = default;
    };
    static BottomLine bottomLine(const PomodoroPayload &card, const FacePresence &presence, bool isEditable,
                                 const QLocale &locale = QLocale(),
                                 const QTimeZone &zone = QTimeZone::systemTimeZone());

    // How warm (rung) and how cool (cooling down) the paper is, 0…1, each
    // crossfading in and out over the background crossfade.
    static double warmth(const PomodoroPayload &card, Date at);
    static double coolness(const PomodoroPayload &card, Date at);

    // How far the change to the face now shown has come at `at`, 0 … 1 (1 when
    // no change is under way); the face it leaves fades out as this rises.
    double faceChange(Date at) const;
    // How chosen each picker word looks at `at`, 0 … 1: the quick picks in
    // order, then "your own".
    double chosenLook(std::size_t word, Date at) const;

private:
    // The resting face of an editable card, laid out once for drawing and
    // for placing the own-minutes field.
    struct RestingColumn {
        std::vector<CardPainting::ColumnItem> items;
        std::size_t picker = 0;
        std::optional<std::size_t> field;
        std::size_t start = 0;
        std::vector<std::tuple<QString, double, std::function<void()>>> words;
    };
    // `now` is the drawing's time (the hover's growth); none when only laid out.
    RestingColumn restingColumn(std::optional<Date> now = std::nullopt) const;
    // Draws the content of `face` for `card` at `t` over the paper; `glyph` is
    // the rung alarm's entrance, 0 … 1.
    void paintFace(QPainter &painter, PomodoroFace face, const PomodoroPayload &card, Date t, double glyph,
                   bool motion) const;
    void observe(PomodoroFace face, const PaintContext &context) const;
    bool isChosen(std::size_t word) const;
    // Moves the picker words' looks to the present choice.
    void settleChoice(const PaintContext &context);
    void addButton(const QString &title, const QRectF &rect, std::function<void()> action) const;

    PomodoroPayload m_card;
    FacePresence m_presence;
    bool m_isEditable;
    Callbacks m_callbacks;

    qint64 m_pick;
    bool m_choosingOwn;
    QString m_ownText;
    FaceHover m_hover;
    bool m_fieldShown = false;

    std::vector<AnimatedValue> m_chosenLooks;

    mutable std::optional<PomodoroFace> m_lastFace;
    // What the last drawing showed, so a change of face can fade it out as
    // it last looked.
    mutable PomodoroPayload m_lastCard;
    mutable Date m_lastDrawn;
    struct FaceChange {
        PomodoroFace from;
        PomodoroPayload card;
        Date frozenAt;
        Date start;
    };
    mutable std::optional<FaceChange> m_faceChange;
    mutable std::vector<Button> m_buttonRects;
    mutable std::vector<std::function<void()>> m_buttonActions;
};

} // namespace quillet
