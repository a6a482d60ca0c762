#include "composer_controller.h"

#include "app/composers/composer_scripts.h"
#include "app/composers/note_composer_view.h"
#include "app/composers/note_journal.h"

#include <QWebEnginePage>

namespace quillet {

ComposerController::ComposerController(QObject *parent) : QObject(parent) {}

void ComposerController::setMarks(const ActiveMarks &marks)
{
    if (m_marks == marks)
        return;
    m_marks = marks;
    emit marksChanged();
}

NoteComposerView *ComposerController::webView() const
{
    return m_webView;
}

void ComposerController::setWebView(NoteComposerView *view)
{
    m_webView = view;
    m_isReady = false;
}

void ComposerController::command(const QString &name)
{
    act(NoteJournal::mark(name));
}

void ComposerController::setTextColor(const std::optional<QString> &hex)
{
    act(NoteJournal::color(hex));
}

void ComposerController::act(const QJsonObject &action)
{
    // A note's page takes what the person does in the order it was done,
    // with the keys typed around it: into the note's journal at once, even
    // while the page loads, and to the page from there in its turn.
    if (!m_webView)
        return;
    m_webView->act(action);
    if (m_webView->window())
        m_webView->setFocus(Qt::OtherFocusReason);
}

void ComposerController::focus()
{
    if (!m_webView)
        return;
    if (m_isReady)
        m_webView->page()->runJavaScript(ComposerScripts::focus());
    if (m_webView->window())
        m_webView->setFocus(Qt::OtherFocusReason);
}

} // namespace quillet
