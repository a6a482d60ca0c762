#include "composer_controller.h"

#include "app/composers/composer_scripts.h"
#include "app/composers/note_composer_view.h"
#include "app/composers/note_journal.h"

#include <QWebEnginePage>
#include <QWebEngineView>

namespace quillet {

ComposerController::ComposerController(QObject *parent) : QObject(parent) {}

void ComposerController::setMarks(const ActiveMarks &marks)
{
    if (m_marks == marks)
        return;
    m_marks = marks;
    emit marksChanged();
}

void ComposerController::setWebView(QWebEngineView *view)
{
    m_webView = view;
    m_isReady = false;
}

void ComposerController::command(const QString &name)
{
    act(NoteJournal::mark(name), ComposerScripts::command(name));
}

void ComposerController::setTextColor(const std::optional<QString> &hex)
{
    act(NoteJournal::color(hex), ComposerScripts::textColor(hex));
}

void ComposerController::act(const QJsonObject &action, const QString &script)
{
    // A note's page takes what the person does in the order it was done,
    // with the keys typed around it: into the note's journal at once, even
    // while the page loads, and to the page from there in its turn.
    auto *note = qobject_cast<NoteComposerView *>(m_webView.data());
    if (!note) {
        send(script);
        return;
    }
    note->act(action);
    if (note->window())
        note->setFocus(Qt::OtherFocusReason);
}

void ComposerController::focus()
{
    send(ComposerScripts::focus());
}

void ComposerController::send(const QString &script)
{
    if (!m_webView)
        return;
    if (m_isReady) {
        emit scriptSent(script);
        m_webView->page()->runJavaScript(script);
    }
    if (m_webView->window())
        m_webView->setFocus(Qt::OtherFocusReason);
}

} // namespace quillet
