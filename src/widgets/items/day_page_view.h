#pragma once

#include "core/protocol/calendar_event.h"
#include "widgets/items/face_hover.h"
#include "widgets/items/face_presence.h"
#include "widgets/items/item_face.h"

#include <QLocale>
#include <QSizeF>
#include <QStringList>
#include <QTimeZone>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace quillet {

// The day page, 236 × 216: one tear-off sheet of a paper day calendar. The
// tab names today; below it my row, then the other person's, each with their
// next event of the day or a line saying why there is none. When the local
// date changes the sheet tears off: the old day lifts away and the new one
// fades in.
class DayPageView final : public ItemFace {
public:
    static constexpr QSizeF size{236, 216};
    static constexpr double staleOpacity = 0.72;
    static constexpr double tearLift = 28;
    // Where the weekday starts on the tab in the editor: clear of the
    // editor's delete mark, which overhangs the top-left corner by a
    // constant size on screen and so reaches further into a page the editor
    // shows smaller (up to 25 points at the editor's 0.6 scale).
    static constexpr double editorWeekdayInset = 26;
    // Where it starts where no delete mark is drawn (the desktop): at the
    // tab's own margin, in line with the rows below.
    static constexpr double margin = 15;
    static constexpr double weekdayInset(bool isEditable) { return isEditable ? editorWeekdayInset : margin; }

    DayPageView(FacePresence presence, bool isEditable, std::function<void()> onConnect,
                QLocale locale = QLocale(), QTimeZone zone = QTimeZone::systemTimeZone());

    void setPresence(FacePresence presence, bool isEditable);
    void setOnConnect(std::function<void()> onConnect) { m_onConnect = std::move(onConnect); }

    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override;
    std::optional<Date> nextChange(const PaintContext &context) const override;
    bool press(QPointF point, const PaintContext &context) override;
    // The pointer over the ask button grows its label a little.
    bool hover(std::optional<QPointF> point, const PaintContext &context) override;
    bool isHovering() const { return m_hover.isOn(); }

    // ---- pure helpers --------------------------------------------------------

    // What one row shows at a time.
    struct Row {
        enum class Kind { event, nothingElse, message, askButton } kind = Kind::message;
        std::optional<CalendarEvent> event;
        // The event runs now (and is not all-day): the "now" mark.
        bool isNow = false;
        QString text;
        double opacity = 1;
        // The zone the event's times are shown in: the day's own.
        QString tz;

        friend bool operator==(const Row &, const Row &) = default;
    };
    static Row row(const FacePresence &presence, PartnerID slot, bool isMine, bool isEditable, Date at);

    // "y-m-d" of the instant in the zone, without zero filling: it changes
    // exactly when the local date does.
    static QString dateKey(Date at, const QTimeZone &zone);
    // The tab: the full weekday in lower case, and the day with the full
    // month's name in the locale's order.
    static QString weekdayText(Date at, const QTimeZone &zone, const QLocale &locale);
    static QString dayMonthText(Date at, const QTimeZone &zone, const QLocale &locale);

    // An event's title in its box: at most two lines of `width`, the second
    // ending in "…" when more is left.
    static QStringList titleLines(const QString &title, const QFont &font, double width);
    // The title's box height, and where in it the two baselines stand: two
    // whole lines fit, their leading pulled in as far as the box needs.
    static constexpr double titleBoxHeight = 35;
    static std::array<double, 2> titleBaselines(const QFont &font);

    const std::vector<QRectF> &buttonRects() const { return m_buttonRects; }

private:
    void paintPage(QPainter &painter, Date at, bool withButtons) const;
    void paintRow(QPainter &painter, double &y, PartnerID slot, bool isMine, Date at, bool withButtons) const;

    FacePresence m_presence;
    bool m_isEditable;
    std::function<void()> m_onConnect;
    QLocale m_locale;
    QTimeZone m_zone;

    mutable std::optional<QString> m_lastKey;
    mutable std::optional<Date> m_lastDrawn;
    mutable std::optional<Date> m_tearStart;
    mutable std::optional<Date> m_tornAt;
    mutable std::vector<QRectF> m_buttonRects;
    FaceHover m_hover;
};

} // namespace quillet
