#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quillet {

class NoteComposerView;

// A note page's own native window, laid into the board window where the
// page shows. A web view draws through OpenGL, and a window that holds one
// composes all of itself through OpenGL at every frame (on software GL,
// a good share of a core for as long as the board window is open); a window
// made for plain drawing is instead destroyed and made again by Qt the
// moment one joins it. Kept in a window of its own, the page composes only
// its own square through OpenGL, and the board window draws plainly for its
// whole life.
//
// The host window lies over everything in its square: it paints what the
// board window would show there (the backdrop) under the page, whose
// background is transparent. The keyboard stays with the board window,
// whose widgets hand the page its keys.
//
// Only on X11: elsewhere (the offscreen platform of the headless checks)
// pages stay plain children of the widgets that show them.
class NotePageHost : public QWidget {
    Q_OBJECT
public:
    static bool isWanted();

    // A page made ahead or for a note: in a host of its own when hosts are
    // wanted (the host goes with the page), else a child of `parent`.
    static NoteComposerView *newPage(QWidget *parent);
    // The host holding `page`, if any.
    static NotePageHost *of(const NoteComposerView *page);

    // The widget that shows the page inside `parent` (its native window
    // made now, holding the page already, so Qt never makes it again), and
    // what is painted under the page.
    QWidget *embedIn(QWidget *parent, std::function<void(QPainter &)> backdrop);
    QWidget *box() const { return m_box; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    NotePageHost();

    std::function<void(QPainter &)> m_backdrop;
    QPointer<QWidget> m_box;
};

} // namespace quillet
