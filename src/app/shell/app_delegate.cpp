/*
 * Ties the app's life cycle to its parts: a launch sequence that runs once, the routing of opened
 * links, the quick-note shortcut and a shutdown that runs once. The parts come in through the
 * constructor, while link handlers can be set later and may be empty.
 */
#include "app_delegate.h"

#include "app/model/app_model.h"
#include "app/shell/app_updater.h"
#include "app/shell/command_line.h"
#include "app/shell/global_shortcut.h"
#include "core/support/logging.h"

#include <QGuiApplication>

namespace quillet {

AppDelegate::AppDelegate(Parts parts, QObject *parent) : QObject(parent), m_parts(std::move(parts)) {}

bool AppDelegate::isQuiet(const AppModel &model)
{
    return QGuiApplication::applicationState() != Qt::ApplicationActive && model.editor().draftOps().empty();
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    // Set before the work starts, so a call arriving during the sequence returns at once.
    m_launched = true;
    // Ends the process when it moves the installation.
    AppName::moveToCurrentNameIfNeeded(m_parts.rename);
    AppName::finishRenameIfNeeded(m_parts.rename);

    AppModel *model = m_parts.model;
    // The updater keeps the quiet rule, so it holds a weak pointer; once the model is gone the
    // rule answers true and no longer holds an install back.
    QPointer<AppModel> weak(model);
    if (m_parts.updater && m_parts.makeUpdateFramework)
        m_parts.updater->start(m_parts.makeUpdateFramework(), [weak] { return !weak || isQuiet(*weak); });
    model->start();
    // Reading the flag also removes it, so the editor reopens for one launch only.
    if (AppUpdater::editorWasOpenBeforeUpdate(*m_parts.defaults))
        model->requestEditor();
    if (m_parts.shortcut) {
        connect(m_parts.shortcut, &GlobalShortcut::released, this, &AppDelegate::quickNote);
        m_parts.shortcut->registerShortcut();
    }
}

void AppDelegate::open(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        const auto kind = linkKind(url);
        // Only the link's kind and host are logged: an invite id stays out of the log.
        qCInfo(lcApp).noquote() << "opening a link:" << url.scheme() + QStringLiteral("://") + url.host();
        if (kind == LinkKind::deepLink && m_links.deepLink)
            m_links.deepLink(url);
        else if (kind == LinkKind::universalLink)
            continueBrowsing(url);
    }
}

bool AppDelegate::continueBrowsing(const QUrl &webPage)
{
    // Checked again although open() has sorted the link, because this method can also be called
    // directly.
    if (!webPage.isValid() || linkKind(webPage) != LinkKind::universalLink)
        return false;
    if (m_links.universalLink)
        m_links.universalLink(webPage);
    // True means the page is ours, even when no handler is set yet.
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_parts.model->shutdown();
}

void AppDelegate::quickNote(quint32 userTime)
{
    if (m_parts.activate)
        m_parts.activate(userTime);
    m_parts.model->requestQuickNote();
}

} // namespace quillet
