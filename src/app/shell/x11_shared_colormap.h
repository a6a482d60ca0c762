#pragma once

#include <QObject>

namespace quillet {

// Qt makes every X window a colour map of its own, even where the window
// uses the screen's own visual. Screenshot tools that read the root window
// through each window's colour map (xwd, ImageMagick's import, and the tools
// built the same way) then show such windows black on a desktop without a
// compositing manager, though the screen shows them right. Installed on the
// application, this filter gives each window of the screen's visual the
// screen's default colour map as soon as the window exists, before it is
// mapped. Windows of another visual (a translucent one, say) keep theirs:
// a colour map must match its window's visual.
class X11SharedColormap : public QObject {
public:
    explicit X11SharedColormap(QObject *parent = nullptr);

    // Gives `window` (a created X window) the screen's default colour map
    // when it uses the screen's visual. True when it has that map now.
    static bool share(quint32 window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace quillet
