#pragma once

#include "core/support/date.h"
#include "design/window_style.h"

#include <optional>

class QObject;

namespace quillet {

class BoardImageStore;

// How the window scene draws its backdrop and panes.
enum class WindowRendering { cached, inline_ };

// The shared context a board tree hands down to every view and face below it:
// an ancestor sets a value, everything below reads it. Defaults are what a view
// outside every board tree sees.
struct BoardEnvironment {
    // Where pictures come from; null reads as the shared store.
    BoardImageStore *images = nullptr;
    // The window scene's store of rendered city views; null reads as that
    // scene's shared store.
    QObject *cityViews = nullptr;
    // Ambient motion may run here.
    bool ambientEnabled = true;
    // Somebody can see this board.
    bool isSeen = true;
    // The canvas scale a face is drawn at (written by the item layer).
    double boardScale = 1;
    // A fixed time for the items in place of the present; nothing sets it in
    // the application.
    std::optional<Date> windowClock;
    WindowRendering windowRendering = WindowRendering::cached;
    // An override of the window design; none takes the style that follows
    // from the board's background.
    std::optional<DS::Window::Style> windowStyle;
    bool windowCurtainWordsHidden = false;
    // The system's reduce-motion setting.
    bool reduceMotion = false;

    BoardImageStore &imageStore() const;

    bool operator==(const BoardEnvironment &) const = default;
};

} // namespace quillet
