#pragma once

#include "rgba.h"

#include <variant>

namespace quillet {

// What a glass surface plays: tinted with a strong colour of the caller's
// choice, the ordinary cream surface, or the denser cream of larger panels.
struct GlassRole {
    struct Prominent {
        Rgba color;
        bool operator==(const Prominent &) const = default;
    };
    struct Regular {
        bool operator==(const Regular &) const = default;
    };
    struct Panel {
        bool operator==(const Panel &) const = default;
    };

    std::variant<Prominent, Regular, Panel> value = Regular{};

    static GlassRole prominent(const Rgba &color) { return {Prominent{color}}; }
    static GlassRole regular() { return {Regular{}}; }
    static GlassRole panel() { return {Panel{}}; }

    // The fill laid over the frosted material: the prominent colour at 0.92,
    // cream at 0.54 (regular) or 0.82 (panel).
    Rgba frostedFill() const;

    bool operator==(const GlassRole &) const = default;
};

} // namespace quillet
