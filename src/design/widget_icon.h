#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace quillet {

// The pictures of the editor's tray: the item kinds a person can add, the
// marker, and the eraser shown with the drawing tools.
enum class WidgetIcon {
    photo,
    carousel,
    note,
    music,
    countdown,
    calendar,
    timezones,
    pomodoro,
    draw,
    eraser
};

inline constexpr std::array<WidgetIcon, 10> allWidgetIcons = {
    WidgetIcon::photo,     WidgetIcon::carousel, WidgetIcon::note,      WidgetIcon::music,
    WidgetIcon::countdown, WidgetIcon::calendar, WidgetIcon::timezones, WidgetIcon::pomodoro,
    WidgetIcon::draw,      WidgetIcon::eraser};

// The tray strip: every icon but the eraser, in the same order.
inline constexpr std::array<WidgetIcon, 9> widgetIconStrip = {
    WidgetIcon::photo,     WidgetIcon::carousel,  WidgetIcon::note,
    WidgetIcon::music,     WidgetIcon::countdown, WidgetIcon::calendar,
    WidgetIcon::timezones, WidgetIcon::pomodoro,  WidgetIcon::draw};

QString toString(WidgetIcon icon);
// Exact, case-sensitive raw value.
std::optional<WidgetIcon> widgetIconFromString(QStringView raw);

// The caption: the same text as the raw value.
QString title(WidgetIcon icon);
// What the picture shows, for people who cannot see it.
QString drawing(WidgetIcon icon);
// "<title> — <drawing>".
QString accessibilityLabel(WidgetIcon icon);
// The picture's resource name: "tray-" and the raw value.
QString imageName(WidgetIcon icon);

} // namespace quillet
