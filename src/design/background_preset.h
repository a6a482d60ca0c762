#pragma once

#include "rgba.h"

#include <QLatin1String>
#include <QStringView>

#include <array>
#include <utility>

namespace quillet {

// The slowly breathing gradient behind a board, one per board background.
struct BackgroundPreset {
    Rgba base;
    Rgba breathe;
    double grain = 0;

    bool operator==(const BackgroundPreset &) const = default;

    static const std::array<std::pair<QLatin1String, BackgroundPreset>, 6> all;

    // The preset of a background name; an unknown name gets "oat".
    static BackgroundPreset preset(QStringView name);
};

} // namespace quillet
