/*
 * Computes item sizes from the board's fixed numbers and checks or limits rotation and scale. The
 * isValid functions only report, while the clamp functions return a limited value; settleScale
 * builds on clampScale.
 */
#include "board_constants.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillet::BoardSpec {

namespace {

// Solves width × height = area with width ÷ height = aspect, then rounds each side to a whole
// point. Area 105000 at aspect 0.8 gives roots of about 289.8 and 362.3, so 290 × 362.
QSizeF sizeOfArea(double area, double aspect)
{
    return QSizeF(std::round(std::sqrt(aspect * area)), std::round(std::sqrt(area / aspect)));
}

// Indexed by the ItemKind value, so the entries must stay in the enum's order.
constexpr std::array<QSizeF, 11> kindSizes{
    noteSize,           // note
    QSizeF(290, 362),   // photo: the print at the default aspect
    countdownChipSize,  // countdown
    musicDiskSize,      // nowPlayingSlot
    locationWindowSize, // location
    timezonesCardSize,  // timezones
    calendarPageSize,   // calendar
    pomodoroCardSize,   // pomodoro
    QSizeF(205, 205),   // sticker: aspect 1
    QSizeF(120, 120),   // doodle
    QSizeF(290, 362),   // carousel
};

} // namespace

QSizeF printSize(std::optional<double> aspect)
{
    double a = aspect.value_or(defaultPrintAspect);
    if (a <= 0.5)
        a = 0.5;
    else if (a > 2)
        a = 2;
    return sizeOfArea(printArea, a);
}

QSizeF stickerSize(double aspect)
{
    double a = aspect;
    if (a <= 0.4)
        a = 0.4;
    else if (a > 2.5)
        a = 2.5;
    return sizeOfArea(stickerArea, a);
}

QSizeF size(ItemKind kind)
{
    return kindSizes[static_cast<std::size_t>(kind)];
}

bool isValidRotation(double degrees)
{
    return std::isfinite(degrees) && std::abs(degrees) <= maxRotationDegrees;
}

bool isValidScale(double scale)
{
    return std::isfinite(scale) && scale >= minItemScale && scale <= maxItemScale;
}

double clampRotation(double degrees)
{
    // Only not-a-number leaves here; an infinite angle goes on and is limited to ±15.
    if (std::isnan(degrees))
        return degrees;
    return std::clamp(degrees, -maxRotationDegrees, maxRotationDegrees);
}

double clampScale(double scale)
{
    if (!std::isfinite(scale))
        return 1;
    return std::clamp(scale, minItemScale, maxItemScale);
}

double settleScale(double scale)
{
    const double clamped = clampScale(scale);
    // 1.03 settles to 1, while 1.06 stays as it is.
    return std::abs(clamped - 1) <= itemScaleSnap ? 1.0 : clamped;
}

bool canResize(ItemKind kind)
{
    return kind != ItemKind::location && kind != ItemKind::doodle;
}

} // namespace quillet::BoardSpec
