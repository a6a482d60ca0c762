#pragma once

#include <QJsonObject>
#include <QLocalServer>
#include <QObject>

#include <memory>

namespace quillet {

// A read-only look at the app's widgets for the end-to-end tests that drive
// two running copies with real X input: where a widget sits on the screen and
// what it says. It only answers questions; it never clicks, types or changes
// anything. It starts only when the environment variable QUILLET_UI_PROBE
// names a socket path (the tests set it; nothing else does), and the socket
// is for this user only.
//
// One question per line, one JSON object per answer line:
//   "<objectName>"        the first visible widget of that object name,
//   "class:<ClassName>"   ... of that class (with or without "quillet::"),
//   "text:<text>"         ... a button or label that reads exactly <text>,
//   "focus"               which widget has the keyboard, in which window,
//   "sync"                nothing: the answer itself says the app has caught up,
//   "moving"              whether a board window's motion (its entrance, a
//                         spring, a transition) is under way: {"moving"},
//   "writing"             whether a board window still has a note in hand
//                         (open, landing, or waiting for its page's last
//                         word): {"writing"}.
// The answer is {"found":false}, or {"found":true, "x", "y", "width",
// "height" (screen pixels), "enabled", "focused", "text", "needsWidth" and
// "needsHeight" (what its words need to be read whole), "whole" (no ancestor
// cuts it off), "window"}.
// "sync", "moving" and "writing" are answered once what the app had in hand when the
// question came is done: the input it had read, its posted work and its
// pending paints. A test that asks after sending X input so knows the app has
// taken it in. The others are answered at once.
class UiProbe : public QObject {
    Q_OBJECT
public:
    static inline const char *variable = "QUILLET_UI_PROBE";

    // The probe the environment asks for, or none.
    static std::unique_ptr<UiProbe> fromEnvironment();

    explicit UiProbe(const QString &path, QObject *parent = nullptr);
    bool isListening() const { return m_server.isListening(); }

    // The answer to one question about the widgets on show.
    static QJsonObject describe(const QString &question);

protected:
    bool event(QEvent *event) override;

private:
    QLocalServer m_server;
};

} // namespace quillet
