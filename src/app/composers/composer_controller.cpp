#include "composer_controller.h"

#include "app/composers/composer_scripts.h"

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
    send(ComposerScripts::command(name));
}

void ComposerController::setTextColor(const std::optional<QString> &hex)
{
    send(ComposerScripts::textColor(hex));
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
