#include "menu_bar_menu.h"

#include "app/model/app_model.h"
#include "app/support/link_handlers.h"
#include "core/support/logging.h"

#include <QCoreApplication>
#include <QMenu>
#include <QProcess>
#include <QTimer>

namespace quillet {

using MenuBarItems::Action;
using MenuBarItems::Item;

namespace {

// A menu reads "&" as the mark of a mnemonic: a title (often a name the other
// person chose) shows as written only with each one doubled.
QString menuText(const QString &title)
{
    QString text = title;
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace

void MenuBarMenu::fill(QMenu &menu, const std::vector<Item> &rows,
                       const std::function<void(const Item &)> &perform)
{
    for (const Item &row : rows) {
        switch (row.kind) {
        case Item::Kind::separator:
            menu.addSeparator();
            break;
        case Item::Kind::submenu: {
            QMenu *sub = menu.addMenu(menuText(row.title));
            fill(*sub, row.children, perform);
            break;
        }
        case Item::Kind::text: {
            QAction *action = menu.addAction(menuText(row.title));
            action->setEnabled(row.enabled);
            action->setCheckable(row.checkable);
            action->setChecked(row.checked);
            action->setShortcut(row.shortcut);
            // Every title is text from the model or the other person: never markup.
            action->setIconVisibleInMenu(false);
            if (row.action != Action::none)
                QObject::connect(action, &QAction::triggered, &menu, [perform, row] { perform(row); });
            break;
        }
        }
    }
}

MenuBarMenu::MenuBarMenu(AppModel &model, Hooks hooks, QObject *parent)
    : QObject(parent), m_model(model), m_hooks(std::move(hooks)), m_menu(std::make_unique<QMenu>())
{
    askForLinkHandlers();
    rebuild();
    // Several fields often change in one turn of the event loop: rebuild once after it.
    const auto soon = [this] {
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_rebuildQueued = false;
            rebuild();
        });
    };
    for (auto signal : {&AppModel::tokenChanged, &AppModel::connectionRejectedChanged,
                        &AppModel::presenceChanged, &AppModel::pendingBatchesChanged, &AppModel::boardChanged,
                        &AppModel::showsBoardOnDesktopChanged, &AppModel::lastBlockRangChanged})
        connect(&model, signal, this, soon);
    // The block card as the menu sees it includes the editor's staged edits.
    connect(&model.editor(), &EditorModel::draftOpsChanged, this, soon);
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        askForLinkHandlers();
        rebuild();
    });
}

MenuBarMenu::~MenuBarMenu() = default;

void MenuBarMenu::rebuild()
{
    const bool updaterStarted =
        m_hooks.checkForUpdates && (!m_hooks.isUpdaterStarted || m_hooks.isUpdaterStarted());
    MenuBarItems::Facts facts = MenuBarItems::Facts::of(m_model, updaterStarted);
    facts.canCall = m_canCall;
    facts.canMessage = m_canMessage;
    auto rows = MenuBarItems::items(facts);
    if (rows == m_rows && !m_menu->actions().isEmpty())
        return;
    m_rows = std::move(rows);
    m_menu->clear();
    fill(*m_menu, m_rows, [this](const Item &item) { perform(item); });
}

void MenuBarMenu::askForLinkHandlers()
{
    const auto has = [this](const QString &scheme) {
        return m_hooks.hasLinkHandler ? m_hooks.hasLinkHandler(scheme)
                                      : LinkHandlers::fromEnvironment().handles(scheme);
    };
    m_canCall = has(MenuBarItems::callScheme);
    m_canMessage = has(MenuBarItems::messageScheme);
}

void MenuBarMenu::bringForward()
{
    if (m_hooks.bringForward)
        m_hooks.bringForward();
}

void MenuBarMenu::perform(const Item &item)
{
    switch (item.action) {
    case Action::none:
        return;
    case Action::openBoard:
    case Action::yourOwnTimer:
        bringForward();
        return;
    case Action::quickNote:
        bringForward();
        m_model.requestQuickNote(std::nullopt);
        return;
    case Action::joinTimer:
        if (const auto joinable = m_model.blockToJoin())
            m_model.block(AppModel::BlockAction::join(), joinable->second);
        return;
    case Action::startTimer:
        if (const auto card = m_model.blockCard())
            m_model.block(AppModel::BlockAction::start(item.minutes), *card);
        return;
    case Action::coolDown:
        if (const auto card = m_model.blockCard())
            m_model.block(AppModel::BlockAction::coolDown(), *card);
        return;
    case Action::bringThemOver:
    case Action::twoOfYou:
        if (!m_model.token())
            return;
        bringForward();
        m_model.setPresentingBoardPage(true);
        return;
    case Action::call:
        open(MenuBarItems::callScheme);
        return;
    case Action::message:
        open(MenuBarItems::messageScheme);
        return;
    case Action::toggleDesktop:
        m_model.setShowsBoardOnDesktop(!m_model.showsBoardOnDesktop());
        return;
    case Action::checkForUpdates:
        if (m_hooks.checkForUpdates)
            m_hooks.checkForUpdates();
        return;
    case Action::quit:
        m_model.shutdown();
        if (const QString notice = m_model.quitNotice(); !notice.isEmpty() && m_hooks.sayOnQuit)
            m_hooks.sayOnQuit(notice);
        if (m_hooks.terminate)
            m_hooks.terminate();
        else
            QCoreApplication::exit(0);
        return;
    }
}

void MenuBarMenu::open(const QString &scheme)
{
    const QString handle = m_hooks.partnerHandle ? m_hooks.partnerHandle() : QString();
    const auto link = MenuBarItems::callLink(scheme, handle);
    if (!link)
        return;
    if (m_hooks.openLink) {
        m_hooks.openLink(*link);
        return;
    }
    // The link is one argument, never a shell word.
    const QString opener = LinkHandlers::opener();
    if (opener.isEmpty() || !QProcess::startDetached(opener, {*link}))
        qCInfo(lcApp, "no handler for %s", qPrintable(scheme));
}

} // namespace quillet
