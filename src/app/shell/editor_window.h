#pragma once

#include "app/shell/board_commands.h"

#include <QPointer>
#include <QWidget>

namespace quillet {

// The editor window: identifier "board", title "quillet", 1216 × 820 at
// first, never smaller than its content allows and never larger than the
// screen it is on. It carries the board commands; closing it leaves the app
// running.
class EditorWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1216, 820};
    static inline const QString identifier = QStringLiteral("board");

    explicit EditorWindow(QWidget *parent = nullptr);
    // The content goes first, while the commands it may still reach on its
    // way out (a note resolving as its overlay goes) are whole.
    ~EditorWindow() override;

    // What the window shows (the editor, or the first-run card before
    // pairing); the previous content is deleted.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    BoardCommandActions &commands() { return *m_commands; }

    // Shows the window, un-minimised, raised and active, from wherever the
    // person asked: `userTime` is the X server time of their input (0 when
    // not known, as for a tray click or a later launch).
    void open(quint32 userTime = 0);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    // Shrinks and moves the window, frame included, into its screen's
    // available area (a scaled screen may be smaller than the default size).
    void fitToScreen();
    // Fits again when the manager's frame round the window becomes known or
    // changes, however long after the show that is (a busy machine's
    // manager frames it late).
    void refitToFrame();
    // Gives the native window, once, the plain colour the X server shows in
    // it wherever the app has not drawn yet.
    void setServerBackground();
    // Logs once when the window manager, asked to bring the window to the
    // front, refused: it asks for the person's attention instead.
    void noteStateChanged();

    QPointer<QWidget> m_content;
    // A still of the content just replaced, drawn over the new one until that has painted.
    QPointer<QWidget> m_leaving;
    BoardCommandActions *m_commands = nullptr;
    bool m_shownBefore = false;
    QMargins m_fittedFrame; // the frame the window was last fitted with
    bool m_activationAsked = false; // asked on the person's behalf, not yet brought to the front
    bool m_refusalLogged = false;
    WId m_backgroundSetFor = 0; // the native window that has its background colour
};

} // namespace quillet
