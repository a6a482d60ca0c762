#pragma once

#include "item_kind.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace quillet {

// The fixed numbers of the board that every copy of it must agree on. Lengths
// are canvas points, angles degrees, times seconds.
namespace BoardSpec {

inline constexpr QSizeF canvasSize{1600, 1000};
inline constexpr QRectF canvasRect{0, 0, 1600, 1000};
inline constexpr QSizeF noteSize{280, 280};
inline constexpr double printArea = 105000;
inline constexpr double defaultPrintAspect = 0.8;
inline constexpr double stickerArea = 42000;
inline constexpr QSizeF countdownChipSize{300, 88};
inline constexpr QSizeF musicDiskSize{220, 220};
inline constexpr QSizeF locationWindowSize{300, 300};
inline constexpr QSizeF locationFrameSize{274, 196};
inline constexpr QSizeF timezonesCardSize{380, 180};
inline constexpr QSizeF calendarPageSize{236, 216};
inline constexpr QSizeF pomodoroCardSize{236, 150};
inline constexpr double maxRotationDegrees = 15;
inline constexpr double seededTiltDegrees = 4;
inline constexpr double rotationSnapDegrees = 2;
inline constexpr double minItemScale = 0.5;
inline constexpr double maxItemScale = 2;
inline constexpr double itemScaleSnap = 0.04;
inline constexpr double noteLifespan = 86400;
inline constexpr int maxLiveItems = 60;
inline constexpr int maxOpsPerBatch = 100;
inline constexpr int maxItemJSONBytes = 32768;
inline constexpr int maxStrokesPerDoodle = 400;
inline constexpr int maxPointsPerStroke = 2000;
inline constexpr double maxDoodleSide = 2000;
inline constexpr int doodleBudgetBytes = 24576;
inline constexpr int maxMediaBytes = 2097152;
inline constexpr double diskDegreesPerSecond = 30;
inline constexpr double breathingPeriodSeconds = 90;
inline constexpr double threadDrawSeconds = 2.5;

// The size of a photo print for a picture of the given width ÷ height (none:
// 0.8). The aspect is limited to 0.5…2 and the area kept near printArea.
QSizeF printSize(std::optional<double> aspect);
// The same for a sticker: area stickerArea, aspect limited to 0.4…2.5.
QSizeF stickerSize(double aspect);
// The size of a kind before its payload is known.
QSizeF size(ItemKind kind);

bool isValidRotation(double degrees);
bool isValidScale(double scale);
// Limited to −15…15; not-a-number comes back unchanged.
double clampRotation(double degrees);
// Not finite gives 1; otherwise limited to 0.5…2.
double clampScale(double scale);
// clampScale, then a result within 0.04 of 1 becomes exactly 1.
double settleScale(double scale);
// Location windows and doodles keep their size.
bool canResize(ItemKind kind);

} // namespace BoardSpec
} // namespace quillet
