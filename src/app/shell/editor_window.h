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

    // What the window shows has changed in a way a person acts on (a button
    // that now waits): the picture the X server paints wherever the window
    // is uncovered before the app draws there (a busy app) is taken again at
    // once, and once more when the window has drawn the change.
    void keepPictureOnceDrawn();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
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
    // Makes what the window shows now the picture the X server shows in it
    // before the app draws (mapped, un-minimised).
    void keepPicture();
    // Logs once when the window manager left the window inactive.
    void checkActivated();

    QPointer<QWidget> m_content;
    // A still of the content just replaced, drawn over the new one until that has painted.
    QPointer<QWidget> m_leaving;
    BoardCommandActions *m_commands = nullptr;
    bool m_shownBefore = false;
    QMargins m_fittedFrame; // the frame the window was last fitted with
    bool m_refusalLogged = false;
    bool m_pictureWanted = false; // keepPicture() after the next drawing
};

} // namespace quillet
