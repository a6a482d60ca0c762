#pragma once

#include <QPointer>
#include <QWidget>

class QScreen;

namespace quillet {

// One borderless, full-screen window on a screen's desktop: over the
// wallpaper, under the icons and every other window, on every workspace,
// letting every click through. It shows whatever root widget it is handed and
// knows nothing of boards.
class DesktopBoardWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the window for `screen`, takes `root` (any widget) as its content
    // and shows it.
    DesktopBoardWindow(QScreen *screen, QWidget *root);
    ~DesktopBoardWindow() override;

    // Replaces what the window shows (the old root widget is deleted).
    void setRootWidget(QWidget *root);
    QWidget *rootWidget() const { return m_root; }

    // Covers `screen`'s full frame again and shows the window, whether or not
    // the app is active.
    void reassert(QScreen *screen);

    // Whether the window's content has been painted once.
    bool hasPainted() const { return m_painted; }

signals:
    // The first time the content was painted.
    void firstFramePainted();

protected:
    bool event(QEvent *event) override;

private:
    QPointer<QWidget> m_root;
    bool m_painted = false;
};

} // namespace quillet
