#include "menu_bar_menu.h"

#include "app/model/app_model.h"
#include "app/support/link_handlers.h"
#include "core/support/logging.h"

#include <QCoreApplication>
#include <QMenu>
#include <QHash>
#include <QProcess>
#include <QSet>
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

namespace {

// What a row is, whatever it reads now: the action it runs (a timer's
// length included), or for rows that run none, their place among such rows
// and, for a separator, the row it follows. Rows of one key are one action.
QString keyOf(const Item &row, const QString &previous, int &quiet)
{
    switch (row.kind) {
    case Item::Kind::separator:
        return QStringLiteral("after:") + previous;
    case Item::Kind::submenu:
        return QStringLiteral("menu:") + row.title;
    case Item::Kind::text:
        break;
    }
    if (row.action == Action::none)
        return QStringLiteral("text:") + QString::number(quiet++);
    return QStringLiteral("do:%1:%2").arg(int(row.action)).arg(row.minutes);
}

const char *const rowKey = "quilletRowKey";

} // namespace

void MenuBarMenu::fill(QMenu &menu, const std::vector<Item> &rows,
                       const std::function<void(const Item &)> &perform)
{
    // A tray host reaches an action by the number it was given when the
    // action joined the menu: an action taken out and made again is a new
    // number, and a click on the old one (sent while the host showed it) is
    // lost. So an action, once made, stays for good: it changes its words in
    // place and hides while its row is not shown.
    QHash<QString, QAction *> kept;
    for (QAction *action : menu.actions())
        kept.insert(action->property(rowKey).toString(), action);

    QSet<QString> shown;
    QString previous;
    int quiet = 0;
    QAction *last = nullptr;
    for (const Item &row : rows) {
        QString key = keyOf(row, previous, quiet);
        while (shown.contains(key))
            key += u'+';
        shown.insert(key);
        previous = key;
        QAction *action = kept.value(key);
        if (!action) {
            // Placed after the row before it: the rows keep one order, so
            // hidden actions never stand between two shown ones wrongly.
            const QList<QAction *> actions = menu.actions();
            const qsizetype at = last ? actions.indexOf(last) + 1 : 0;
            QAction *before = actions.value(at, nullptr);
            if (row.kind == Item::Kind::submenu) {
                auto *sub = new QMenu(&menu);
                action = sub->menuAction();
            } else {
                action = new QAction(&menu);
                action->setSeparator(row.kind == Item::Kind::separator);
                // The action's row runs what it ran when made: its key holds
                // the action and a timer's length, all that running reads.
                if (row.kind == Item::Kind::text && row.action != Action::none)
                    QObject::connect(action, &QAction::triggered, &menu, [perform, row] { perform(row); });
            }
            action->setProperty(rowKey, key);
            menu.insertAction(before, action);
        }
        if (row.kind != Item::Kind::separator) {
            action->setText(menuText(row.title));
            // Every title is text from the model or the other person: never markup.
            action->setIconVisibleInMenu(false);
        }
        if (row.kind == Item::Kind::text) {
            action->setEnabled(row.enabled);
            action->setCheckable(row.checkable);
            action->setChecked(row.checked);
            action->setShortcut(row.shortcut);
        }
        if (row.kind == Item::Kind::submenu)
            fill(*action->menu(), row.children, perform);
        action->setVisible(true);
        last = action;
    }
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        if (!shown.contains(it.key()))
            it.value()->setVisible(false);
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
