/*
 * Answers questions about the app's widgets over a local socket, one line in and one line of JSON
 * out. `fromEnvironment` builds the probe, whose constructor listens and hooks up each client. A
 * whole line is either answered on the spot through `describe`, or wrapped in a `Question` event
 * posted to the probe, so that `event` answers it later from the same `describe`. `describe`
 * handles the fixed words first and then searches the visible windows, using the helpers above it
 * to match and measure a widget. The probe keeps no state between questions.
 */
#include "ui_probe.h"

#include "app/composers/note_editing_overlay.h"
#include "app/editor/board_editor_view.h"
#include "core/support/logging.h"
#include "widgets/support/animation_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>

namespace quillet {

namespace {

// The first type that fits wins, and anything that is not a label, field or button falls back on
// its accessible name. The text is raw: a button keeps the & of its mnemonic, and a rich-text
// label its markup.
QString textOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *field = qobject_cast<const QLineEdit *>(widget))
        return field->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return widget->accessibleName();
}

bool matches(const QWidget *widget, const QString &question)
{
    if (question.startsWith(QLatin1String("class:"))) {
        // Compares the widget's own class name, so a base class does not find widgets of a derived
        // class that has its own meta-object.
        const QString name = question.mid(6);
        const QString className = QString::fromLatin1(widget->metaObject()->className());
        return className == name || className == QLatin1String("quillet::") + name;
    }
    if (question.startsWith(QLatin1String("text:"))) {
        // Only labels and buttons count here, though `textOf` reads more: what someone typed in a
        // line edit cannot be mistaken for a caption.
        return (qobject_cast<const QLabel *>(widget) || qobject_cast<const QAbstractButton *>(widget)) &&
               textOf(widget) == question.mid(5);
    }
    return widget->objectName() == question;
}

// Seen: shown, inside its window, and not faded out or covered by an ancestor's fade.
bool isSeen(const QWidget *widget)
{
    // A widget scrolled wholly out of its view still says it is visible, but its visible region is
    // empty.
    return widget->isVisible() && !widget->visibleRegion().isEmpty();
}

// The size the widget's words need to be read whole: a wrapping label its
// height at its width, other labels and buttons their size hint.
QSize needs(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        // The width is handed back unchanged, so a wrapping label that is cut off shows only in
        // the height: at 200 wide with room for two of its three lines, the answer is 200 by the
        // height of three.
        if (label->wordWrap())
            return {label->width(), label->heightForWidth(label->width())};
        return label->sizeHint();
    }
    if (qobject_cast<const QAbstractButton *>(widget))
        return widget->sizeHint();
    return widget->size();
}

// Whether no ancestor (a scrolled view, a card, the window) cuts any of it off.
bool isWhole(const QWidget *widget)
{
    // The rectangle is moved into the parent's coordinates at each step. A 100x30 widget at y 90
    // in a parent 100 high covers rows 90 to 119, beyond the parent's 0 to 99, so it is not whole.
    // The walk ends at the window, so a window hanging off the screen still counts as whole.
    QRect rect = widget->rect();
    for (const QWidget *at = widget; !at->isWindow(); at = at->parentWidget()) {
        rect.translate(at->pos());
        if (!at->parentWidget()->rect().contains(rect))
            return false;
    }
    return true;
}

// A question waiting for its answer, posted behind what the app has in hand.
class Question final : public QEvent {
public:
    static QEvent::Type type()
    {
        // Registered once, on first use, so each later call returns the same number and `event`
        // can recognise a question by it.
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    Question(QLocalSocket *socket, QString text) : QEvent(type()), socket(socket), text(std::move(text)) {}
    // The client may hang up, and its socket be deleted, while the question waits in the queue;
    // the pointer then reads null.
    QPointer<QLocalSocket> socket;
    QString text;
};

} // namespace

// Returns null when no path is set and also when listening fails. The caller owns the probe.
std::unique_ptr<UiProbe> UiProbe::fromEnvironment()
{
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty())
        return nullptr;
    auto probe = std::make_unique<UiProbe>(path);
    if (!probe->isListening())
        return nullptr;
    qCInfo(lcApp).noquote() << QStringLiteral("ui probe listening");
    return probe;
}

UiProbe::UiProbe(const QString &path, QObject *parent) : QObject(parent)
{
    // The access option is applied when the socket is made, so it has to be set before `listen`.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left behind by a run that crashed would make `listen` fail on Unix.
    QLocalServer::removeServer(path);
    m_server.listen(path);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            // The socket deletes itself after the client hangs up, since the server would
            // otherwise keep it until its own end.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Half a line stays in the buffer until the rest comes, and several lines that
                // came together are all taken in this one call. A client that asks "sync" and then
                // "focus" without waiting gets the "focus" answer first, because only "sync" is
                // posted.
                while (socket->canReadLine()) {
                    const QString question = QString::fromUtf8(socket->readLine()).trimmed();
                    // Answered at low priority: after the posted work and the
                    // paints (posted low too, and earlier) already waiting,
                    // and after the input read in this turn of the loop.
                    if (question == QLatin1String("sync") || question == QLatin1String("moving") ||
                        question == QLatin1String("writing"))
                        QCoreApplication::postEvent(this, new Question(socket, question), Qt::LowEventPriority);
                    else
                        socket->write(QJsonDocument(describe(question)).toJson(QJsonDocument::Compact) + '\n');
                }
            });
        }
    });
}

bool UiProbe::event(QEvent *event)
{
    if (event->type() != Question::type())
        return QObject::event(event);
    // The cast holds because the type number was registered for `Question` alone.
    const auto *question = static_cast<Question *>(event);
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and ends the answer.
    if (question->socket)
        question->socket->write(QJsonDocument(describe(question->text)).toJson(QJsonDocument::Compact) + '\n');
    return true;
}

// The fixed words are compared before any widget is looked at, so a widget whose object name is
// "focus" or "sync" cannot be asked for by that name.
QJsonObject UiProbe::describe(const QString &question)
{
    if (question == QLatin1String("sync"))
        return {{QStringLiteral("found"), true}};
    if (question == QLatin1String("moving")) {
        bool moving = false;
        for (const QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            // Only a board that is itself visible counts, and only motion its driver runs at the
            // `frame` cadence.
            for (const BoardEditorView *board : window->findChildren<BoardEditorView *>())
                moving = moving ||
                         (board->isVisible() && board->animationDriver().isRunning(AnimationDriver::Cadence::frame));
        }
        return {{QStringLiteral("found"), true}, {QStringLiteral("moving"), moving}};
    }
    if (question == QLatin1String("writing")) {
        // Unlike "moving", this does not ask whether the window or board is visible: an overlay
        // that still exists under a hidden board counts as writing.
        bool writing = false;
        for (const QWidget *window : QApplication::topLevelWidgets())
            for (const BoardEditorView *board : window->findChildren<BoardEditorView *>())
                writing = writing || !board->findChildren<NoteEditingOverlay *>().isEmpty();
        return {{QStringLiteral("found"), true}, {QStringLiteral("writing"), writing}};
    }
    if (question == QLatin1String("focus")) {
        const QWidget *focus = QApplication::focusWidget();
        const QWidget *active = QApplication::activeWindow();
        // "found" speaks of the focused widget only; "window" can be filled in while no widget has
        // the focus.
        return {{QStringLiteral("found"), focus != nullptr},
                {QStringLiteral("focus"),
                 focus ? QString::fromLatin1(focus->metaObject()->className()) + u' ' + focus->objectName()
                       : QString()},
                {QStringLiteral("window"), active ? QString::fromLatin1(active->metaObject()->className()) +
                                                        u' ' + active->windowTitle()
                                                  : QString()}};
    }
    // The windows on top come last in Qt's list: ask them first, so a dialog wins.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto window = windows.crbegin(); window != windows.crend(); ++window) {
        if (!(*window)->isVisible())
            continue;
        QWidgetList candidates = (*window)->findChildren<QWidget *>();
        // `findChildren` leaves out the window itself, so it is added, ahead of its children.
        candidates.prepend(*window);
        for (const QWidget *widget : candidates) {
            // A match that is not seen is passed over rather than ending the search, so a hidden
            // twin does not mask the one on show.
            if (!matches(widget, question) || !isSeen(widget))
                continue;
            const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
            // Words are cut when a need exceeds the size: a button with "width" 80 and
            // "needsWidth" 95 lacks 15.
            return {{QStringLiteral("found"), true},
                    {QStringLiteral("x"), topLeft.x()},
                    {QStringLiteral("y"), topLeft.y()},
                    {QStringLiteral("width"), widget->width()},
                    {QStringLiteral("height"), widget->height()},
                    {QStringLiteral("enabled"), widget->isEnabled()},
                    {QStringLiteral("focused"), widget->hasFocus()},
                    {QStringLiteral("text"), textOf(widget)},
                    {QStringLiteral("needsWidth"), needs(widget).width()},
                    {QStringLiteral("needsHeight"), needs(widget).height()},
                    {QStringLiteral("whole"), isWhole(widget)},
                    {QStringLiteral("window"), (*window)->windowTitle()}};
        }
    }
    // A widget that exists but is not seen gets this answer too.
    return {{QStringLiteral("found"), false}};
}

} // namespace quillet
