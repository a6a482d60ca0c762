#pragma once

namespace quillet {

// The desktop windows that show the board behind the icons, as the
// application model drives them.
class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;
    // Switches the windows on (one per screen) or off (none).
    virtual void setEnabled(bool on) = 0;
    // Rebuilds what every open window shows from the model.
    virtual void refresh() = 0;
};

} // namespace quillet
