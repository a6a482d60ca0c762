/*
 * Maps each tray icon to its texts: an identifier, a title, a description of its picture and an
 * image name. The identifier is the base of the others except the description, so changing one
 * also changes what parsing accepts, the title read out and the picture file looked for.
 */
#include "widget_icon.h"

namespace quillet {

QString toString(WidgetIcon icon)
{
    switch (icon) {
    case WidgetIcon::photo:
        return QStringLiteral("photo");
    case WidgetIcon::carousel:
        return QStringLiteral("carousel");
    case WidgetIcon::note:
        return QStringLiteral("note");
    case WidgetIcon::music:
        return QStringLiteral("music");
    case WidgetIcon::countdown:
        return QStringLiteral("countdown");
    case WidgetIcon::calendar:
        return QStringLiteral("calendar");
    case WidgetIcon::timezones:
        return QStringLiteral("timezones");
    case WidgetIcon::pomodoro:
        return QStringLiteral("pomodoro");
    case WidgetIcon::draw:
        return QStringLiteral("draw");
    case WidgetIcon::eraser:
        return QStringLiteral("eraser");
    }
    // Reached only by a value that matches no case, such as a bad integer cast.
    return QStringLiteral("photo");
}

// Undoes toString() by comparing with each listed icon, so an icon absent from allWidgetIcons is
// never found. The match is exact and case-sensitive: "note" is found, "Note" gives nullopt.
std::optional<WidgetIcon> widgetIconFromString(QStringView raw)
{
    for (WidgetIcon icon : allWidgetIcons) {
        if (raw == toString(icon))
            return icon;
    }
    return std::nullopt;
}

QString title(WidgetIcon icon)
{
    return toString(icon);
}

QString drawing(WidgetIcon icon)
{
    switch (icon) {
    case WidgetIcon::photo:
        return QStringLiteral("a camera seen from the back");
    case WidgetIcon::carousel:
        return QStringLiteral("a photo booth strip");
    case WidgetIcon::note:
        return QStringLiteral("a torn scrap taped up");
    case WidgetIcon::music:
        return QStringLiteral("a cassette");
    case WidgetIcon::countdown:
        return QStringLiteral("two cats on a string");
    case WidgetIcon::calendar:
        return QStringLiteral("a tear-off day page");
    case WidgetIcon::timezones:
        return QStringLiteral("a cat asleep on a cloud");
    case WidgetIcon::pomodoro:
        return QStringLiteral("an hourglass");
    case WidgetIcon::draw:
        return QStringLiteral("a chalk marker and the heart it drew");
    case WidgetIcon::eraser:
        return QStringLiteral("a pink-and-blue eraser");
    }
    return {};
}

// Joins title and description with a dash, as in "note — a torn scrap taped up".
QString accessibilityLabel(WidgetIcon icon)
{
    return title(icon) + QStringLiteral(" \u2014 ") + drawing(icon);
}

// For the note icon this gives "tray-note"; TrayIconView::resourcePath() adds the folder and
// ".svg", so the files must carry these names.
QString imageName(WidgetIcon icon)
{
    return QStringLiteral("tray-") + toString(icon);
}

} // namespace quillet
