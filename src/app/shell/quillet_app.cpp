/*
 * Ties the app's model to its editor window, tray icon and menus. Model signals lead to small
 * update methods that read the current state again and bring the window's content, the board page,
 * the commands and the permission rows in line with it. User actions go the other way: most change
 * the model or ask it for something, and the visible result follows from its signals. Callbacks
 * handed to other objects hold guarded pointers, since they can be called after the object they
 * point to is gone. The token decides whether the window shows the first-run view or the editor.
 */
#include "quillet_app.h"

#include "app/editor/board_editor_view.h"
#include "app/media/app_media.h"
#include "app/media/notification_poster.h"
#include "app/menus/board_page.h"
#include "app/menus/confirmation_card.h"
#include "app/menus/menu_bar_label.h"
#include "app/menus/menu_bar_menu.h"
#include "app/model/app_model.h"
#include "app/model/editor_model.h"
#include "app/onboarding/first_run_view.h"
#include "app/onboarding/onboarding_overlay.h"
#include "app/pairing/board_membership.h"
#include "app/shell/app_updater.h"
#include "app/shell/desktop_board_windows.h"
#include "app/shell/editor_window.h"
#include "app/support/user_defaults.h"
#include "core/support/clock.h"
#include "core/support/logging.h"
#include "core/support/network_await.h"
#include "core/support/sleeping.h"
#include "core/support/task_handle.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"

#include <QApplication>
#include <QStackedLayout>

#include <algorithm>

namespace quillet {

QuilletApp::QuilletApp(AppModel &model, AppUpdater *updater, QObject *parent)
    : QObject(parent), m_model(model),
      // The window's timed steps run on the model's continuous clock.
      m_sleeper(model.environment().sleeper
                    ? model.environment().sleeper
                    : std::shared_ptr<Sleeping>(&SystemSleeper::shared(), [](Sleeping *) {})),
      m_editor(std::make_unique<EditorWindow>()), m_updater(updater)
{
    connect(&m_editor->commands(), &BoardCommandActions::triggered, this, &QuilletApp::perform);
    // The first-run card gives way to the editor once a token is there, and back when it goes.
    connect(&model, &AppModel::tokenChanged, this, &QuilletApp::updateContent);
    // Called directly as well, since the signal reports only later changes and the window needs
    // its first content now.
    updateContent();
    // Connected after updateContent, and Qt runs slots in the order of connection: when a token
    // arrives, the editor's stack exists before the page looks for it.
    for (auto signal : {&AppModel::tokenChanged, &AppModel::isPresentingBoardPageChanged})
        connect(&model, signal, this, &QuilletApp::updateBoardPage);

    // The enabled rules follow the fields they read.
    for (auto signal : {&AppModel::tokenChanged, &AppModel::showsBoardOnDesktopChanged})
        connect(&model, signal, this, &QuilletApp::updateCommands);
    connect(&model.editor(), &EditorModel::draftOpsChanged, this, &QuilletApp::updateCommands);
    connect(&model.editor(), &EditorModel::keepingChanged, this, &QuilletApp::updateCommands);
    updateCommands();

    // The permission rows read the model through their source; they read again when it changes.
    Permissions &permissions = model.permissions();
    for (auto signal :
         {&Permissions::notificationsChanged, &Permissions::sharesMusicChanged, &Permissions::playersChanged})
        connect(&permissions, signal, this, &QuilletApp::refreshPermissionRows);
    for (auto signal : {&LocationCoordinator::sharingChanged, &LocationCoordinator::precisionChanged})
        connect(&model.location(), signal, this, &QuilletApp::refreshPermissionRows);
    connect(&model, &AppModel::contactsAccessChanged, this, &QuilletApp::refreshPermissionRows);

    // The tray: the label's picture and the full menu.
    m_trayLabel = std::make_unique<MenuBarLabel>(model);
    MenuBarMenu::Hooks hooks;
    hooks.bringForward = [this] { activate(); };
    if (updater) {
        // Without an updater both hooks stay unset. With one, they look it up at each call, so an
        // updater that is gone or has no controller makes the check do nothing and the question
        // answer false.
        QPointer<AppUpdater> weakUpdater(updater);
        hooks.checkForUpdates = [weakUpdater] {
            if (weakUpdater && weakUpdater->controller())
                weakUpdater->controller()->checkByUser();
        };
        hooks.isUpdaterStarted = [weakUpdater] { return weakUpdater && weakUpdater->controller(); };
    }
    // The store is captured once but read at each call, so a handle saved later is seen. A missing
    // store or key gives an empty string.
    hooks.partnerHandle = [defaults = model.environment().defaults] {
        return defaults ? defaults->string(MenuBarItems::partnerHandleKey).value_or(QString()) : QString();
    };
    // The model is already shut down by the menu; the app ends as the shell's quit does.
    hooks.terminate = [] { QCoreApplication::exit(0); };
    hooks.sayOnQuit = [](const QString &notice) {
        NotificationPoster().postAndWait(ChangeNotification{QStringLiteral("quillet"), notice, std::nullopt},
                                         2000);
    };
    m_trayMenu = std::make_unique<MenuBarMenu>(model, std::move(hooks));
    // The menu goes in before the picture, because setting the picture is what shows the tray
    // icon; it then appears with its menu in place.
    m_menuBar.setMenu(m_trayMenu->menu());
    m_menuBar.setIcon(m_trayLabel->icon());
    connect(m_trayLabel.get(), &MenuBarLabel::iconChanged, this,
            [this] { m_menuBar.setIcon(m_trayLabel->icon()); });
    // Requests raised anywhere (links, the shortcut, an update) reach the
    // board window here, as a click on the icon does.
    connect(m_trayLabel.get(), &MenuBarLabel::openBoardWindow, this,
            [this] { openWindow(EditorWindow::identifier); });
    connect(&m_menuBar, &MenuBarExtra::clicked, this, [this] { activate(); });
    connect(&model, &AppModel::quickNoteRequestChanged, this, [this] { activate(); });

    // The membership keeps this function, which may outlive the app object; a question that comes
    // after that is answered with no.
    model.membership().setConfirmation([self = QPointer<QuilletApp>(this)]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->confirmBoardMove();
    });
}

QuilletApp::~QuilletApp()
{
    // The windows go first, while everything they may reach on their way out
    // is whole (notes being kept were settled at aboutToQuit: settleNotes).
    // The app stops following the model before, so nothing it keeps is
    // asked to change while it goes.
    QObject::disconnect(&m_model, nullptr, this, nullptr);
    // Disconnecting the model stops only the signals it sends itself. The editor, the permissions
    // and the location are senders of their own and need a call each.
    QObject::disconnect(&m_model.editor(), nullptr, this, nullptr);
    QObject::disconnect(&m_model.permissions(), nullptr, this, nullptr);
    QObject::disconnect(&m_model.location(), nullptr, this, nullptr);
    m_editor.reset();
}

// Reaches the boards by searching the window's widgets, so it does nothing while the first-run
// view is shown. It has to run before the destructor, which deletes the window and the boards in
// it.
void QuilletApp::settleNotes()
{
    if (m_editor)
        for (BoardEditorView *board : m_editor->findChildren<BoardEditorView *>())
            board->settleNotes();
}

void QuilletApp::plugInto(AppEnvironment &environment, std::shared_ptr<QPointer<AppModel>> model,
                          SleepWatcher *sleep, LoginItem loginItem)
{
    // The model is read through the shared pointer when windows are asked for, not now, so the
    // environment can be filled before the model is made from it.
    environment.makeDesktopWindows = [model, sleep]() -> std::unique_ptr<DesktopWindows> {
        return std::make_unique<DesktopBoardWindows>(model->data(), sleep);
    };
    // Each function keeps its own copy of the login item. The status is read from disk at every
    // call, so an entry removed by hand shows up at the next one.
    environment.isLaunchAtLoginEnabled = [loginItem] {
        return loginItem.status() == LoginItem::Status::enabled;
    };
    // Turns the exception into a value for the caller: no value means the entry was written, a
    // string is the reason it was not.
    environment.enableLaunchAtLogin = [loginItem]() -> std::optional<QString> {
        try {
            loginItem.registerItem();
            return std::nullopt;
        } catch (const LoginItemError &error) {
            return error.description();
        }
    };
}

// Both the shown state of the commands and the check in perform come from here, so a command
// cannot look enabled by one rule and be refused by another. The values are given by position and
// must keep the order of the fields in BoardCommandState.
BoardCommandState QuilletApp::commandState(const AppModel &model)
{
    const EditorModel &editor = model.editor();
    // A note being kept is as good as staged: a send asked for now waits for it.
    return {editor.canUndo(), editor.canRedo(), !editor.draftOps().empty() || editor.isKeeping(),
            model.token().has_value(), model.showsBoardOnDesktop()};
}

void QuilletApp::updateCommands()
{
    m_editor->commands().update(commandState(m_model));
}

// The editor follows the system's wish for less motion from the start and live.
static void followReduceMotion(BoardEditorView &board)
{
    // The current wish is applied first, since the signal brings only changes. The board is the
    // receiver, so the connection ends with it and a later board gets its own.
    const AmbientMotionMonitor &motion = AmbientMotionMonitor::shared();
    board.setReduceMotion(motion.reduceMotion());
    QObject::connect(&motion, &AmbientMotionMonitor::reduceMotionChanged, &board,
                     &BoardEditorView::setReduceMotion);
}

void QuilletApp::updateContent()
{
    const bool showsEditor = m_model.token().has_value();
    // Only the step between having a token and having none rebuilds the content. If one token
    // replaces another, both sides are true and the editor stays, with whatever is being edited in
    // it.
    if (m_showsEditor == showsEditor)
        return;
    m_showsEditor = showsEditor;
    if (!showsEditor) {
        m_editor->setContent(new FirstRunView(m_model, m_sleeper));
        return;
    }
    // The editor, with the onboarding card laid over the whole of it; the
    // card follows the onboarding step and lets every click through without one.
    auto *host = new QWidget;
    auto *stack = new QStackedLayout(host);
    // By default a stacked layout shows one widget at a time; this mode shows them all, with the
    // current one raised to the top.
    stack->setStackingMode(QStackedLayout::StackAll);
    auto *board = new BoardEditorView(m_model, m_sleeper);
    followReduceMotion(*board);
    stack->addWidget(board);
    auto *overlay =
        new OnboardingOverlay(m_model, m_sleeper, permissionSource(m_model), &m_model.media().images());
    overlay->setObjectName(QStringLiteral("onboarding"));
    stack->addWidget(overlay);
    stack->setCurrentWidget(overlay);
    m_contentStack = stack;
    m_editor->setContent(host);
    // The page may have been asked for while there was no stack to put it in, so the request is
    // looked at again now that there is one.
    updateBoardPage();
}

void QuilletApp::updateBoardPage()
{
    // A page needs all three: the request, a token and the editor's stack. If the result agrees
    // with whether a page is up, nothing is done, so repeated signals are harmless.
    const bool presents = m_model.isPresentingBoardPage() && m_model.token().has_value() && m_contentStack;
    if (presents == bool(m_boardPage))
        return;
    if (!presents) {
        if (!m_boardPage)
            return;
        // The page goes out, then the editor takes input again.
        QPointer<BoardPage> page = m_boardPage;
        // Forgotten before it has finished leaving, so a request made in the meantime builds a new
        // page instead of taking the leaving one for it.
        m_boardPage = nullptr;
        // The guarded pointer covers a page destroyed along with the window's content before its
        // exit ends.
        page->dismiss([page] {
            if (page)
                page->deleteLater();
        });
        return;
    }
    QWidget *host = m_contentStack->parentWidget();
    BoardPage::Hooks hooks;
    // Closing only clears the model's flag. The page is taken down by updateBoardPage when the
    // change is signalled, so every way of closing it takes the same path.
    hooks.onClose = [model = QPointer<AppModel>(&m_model)] {
        if (model)
            model->setPresentingBoardPage(false);
    };
    // Decided when the page is built: without a running controller now, this page gets no update
    // check, even if one starts while it is open.
    if (m_updater && m_updater->controller()) {
        hooks.checkForUpdates = [updater = QPointer<AppUpdater>(m_updater)] {
            if (updater && updater->controller())
                updater->controller()->checkByUser();
        };
    }
    hooks.permissions = permissionSource(m_model);
    hooks.images = &m_model.media().images();
    // Taken before the page is created inside the host, so the picture holds the editor alone.
    hooks.behind = host->grab().toImage();
    auto *page = new BoardPage(m_model, m_sleeper, std::move(hooks), host);
    page->setObjectName(QStringLiteral("boardPage"));
    m_contentStack->addWidget(page);
    // Raises the page above both the board and the onboarding card, which stay visible in the
    // stack beneath it.
    m_contentStack->setCurrentWidget(page);
    page->setFocus();
    page->present();
    m_boardPage = page;
}

// Searches the window each time instead of keeping a list, because the rows come and go with the
// content that holds them.
void QuilletApp::refreshPermissionRows()
{
    for (PermissionRowsView *rows : m_editor->findChildren<PermissionRowsView *>())
        rows->refresh();
}

// Builds the set of functions through which permission rows read and change the model. Each looks
// the model up when called and falls back to a plain answer once it is gone, such as closed
// sharing, no music or nothing asked yet, so rows that outlive the model still draw.
PermissionRowsView::Source QuilletApp::permissionSource(AppModel &model)
{
    using Rows = PermissionRowsView;
    using State = PermissionRows::State;
    QPointer<AppModel> weak(&model);
    // One ask at a time per kind; a row's source lives as long as the rows.
    auto asking = std::make_shared<TaskHandle<>>();
    // Takes the Permissions method as a pointer, so the music and notification requests share one
    // way of starting. The model is checked inside the task, when it is about to be used.
    const auto ask = [weak, asking](QCoro::Task<> (Permissions::*what)()) {
        *asking = spawn([weak, what](CancellationToken) -> QCoro::Task<> {
            if (weak)
                co_await (weak->permissions().*what)();
        });
    };
    const auto state = [](Permissions::State value) {
        switch (value) {
        case Permissions::State::ask:
            return State::ask;
        case Permissions::State::on:
            return State::on;
        case Permissions::State::off:
            return State::off;
        case Permissions::State::denied:
            return State::denied;
        }
        // Reached only by a value outside the enum. The switch has no default, so compilers can
        // warn when a state is added.
        return State::ask;
    };

    Rows::Source source;
    source.sharing = [weak] { return weak ? weak->location().sharing() : LocationSharing::closed; };
    source.precision = [weak] {
        // Anything other than block reads as neighbourhood, a missing model included.
        return weak && weak->location().precision() == HerePrecision::block
                   ? PermissionRows::Precision::block
                   : PermissionRows::Precision::neighbourhood;
    };
    source.setPrecision = [weak](PermissionRows::Precision precision) {
        if (weak)
            weak->location().setPrecision(precision == PermissionRows::Precision::block
                                              ? HerePrecision::block
                                              : HerePrecision::neighbourhood);
    };
    source.openMyWindow = [weak] {
        if (weak)
            weak->openMyWindow();
    };
    source.closeMyWindow = [weak] {
        if (weak)
            weak->closeMyWindow();
    };
    source.sharesMusic = [weak] { return weak && weak->permissions().sharesMusic(); };
    source.anyPlayerDenied = [weak] {
        if (!weak)
            return false;
        const auto &players = weak->permissions().players();
        // One denied player is enough: on and denied give true, while an empty list gives false.
        return std::any_of(players.cbegin(), players.cend(),
                           [](Permissions::State player) { return player == Permissions::State::denied; });
    };
    source.anyPlayerAnswers = [weak] { return weak && weak->permissions().anyPlayerAnswers(); };
    source.askMusic = [ask] { ask(&Permissions::askMusic); };
    source.stopSharingMusic = [weak] {
        if (weak)
            weak->permissions().setSharesMusic(false);
    };
    source.contactsAccess = [weak] {
        using Access = PermissionRows::ContactsAccess;
        switch (weak ? weak->contactsAccess() : ContactCard::Access::notDetermined) {
        case ContactCard::Access::notDetermined:
            return Access::notDetermined;
        case ContactCard::Access::denied:
            return Access::denied;
        case ContactCard::Access::authorized:
            return Access::authorized;
        case ContactCard::Access::limited:
            return Access::limited;
        }
        return Access::notDetermined;
    };
    source.askContacts = [weak] {
        if (!weak)
            return;
        // Contacts access is answered at once by the return value, so no task is started as for
        // the other two requests. The answer is stored before the faces are read again.
        weak->setContactsAccess(weak->contactCard().requestAccess());
        weak->refreshFaces();
    };
    source.notifications = [weak, state] {
        return weak ? state(weak->permissions().notifications()) : State::ask;
    };
    source.askNotifications = [ask] { ask(&Permissions::askNotifications); };
    // Faces come from AccountsService alone, which grants whenever it answers;
    // notifications need a notification server on the bus, shared music a
    // player that answers.
    source.serviceMissing = [weak](PermissionRows::Row row) {
        if (!weak)
            return false;
        switch (row) {
        case PermissionRows::Row::faces:
            // Only authorized and limited count as an answer, so both notDetermined and denied
            // report the service as missing.
            return weak->contactsAccess() != ContactCard::Access::authorized &&
                   weak->contactsAccess() != ContactCard::Access::limited;
        case PermissionRows::Row::notifications:
            return weak->permissions().notificationServerMissing();
        case PermissionRows::Row::music:
            return weak->permissions().musicPlayerMissing();
        case PermissionRows::Row::window:
            // Opening the window depends on no outside service.
            return false;
        }
        return false;
    };
    return source;
}

void QuilletApp::openWindow(const QString &identifier)
{
    // Any other identifier is ignored.
    if (identifier == EditorWindow::identifier)
        m_editor->open();
}

void QuilletApp::finishLaunching()
{
    // With a tray the board window stays closed until it is asked for. Without one there is no
    // icon to click, so the window has to open by itself.
    if (m_menuBar.isTrayAvailable())
        return;
    qCInfo(lcApp).noquote() << "no system tray on this desktop: opening the board window";
    activate();
}

void QuilletApp::activate(quint32 userTime)
{
    m_editor->open(userTime);
}

QCoro::Task<bool> QuilletApp::confirmBoardMove()
{
    // The card lives inside the editor window, so the window must be open for the question to be
    // seen.
    activate();
    // Made at the first question and kept for later ones. The card holds a reference to it, so it
    // must last as long as the card does.
    if (!m_questionDriver) {
        m_questionDriver = std::make_unique<AnimationDriver>(SystemClock::shared());
        m_questionDriver->followReduceMotion(AmbientMotionMonitor::shared());
    }
    // Asked in the window's own glass, as every other question of the app.
    QPointer<ConfirmationCard> card = new ConfirmationCard(
        {QStringLiteral("move this computer to the board in this link?"),
         QStringLiteral("it leaves the board it is on now."), QStringLiteral("move to that board"),
         BoardPage::keepIt},
        *m_questionDriver, m_editor.get());
    // Starts as no and is shared with the slot, so the slot never refers to a local of this
    // coroutine. It is connected before the wait begins, and so stores the answer before the wait
    // sees the same signal.
    auto accepted = std::make_shared<bool>(false);
    connect(card, &ConfirmationCard::answered, card, [accepted](bool confirmed) { *accepted = confirmed; });
    try {
        auto answering = awaitSignal(card.data(), &ConfirmationCard::answered);
        co_await answering;
    } catch (...) {
        // A wait that ends with any error counts as a no, so the move is never confirmed without
        // an answer.
        co_return false;
    }
    // The window, and the card with it, may have been destroyed during the wait. From here on only
    // locals are used, no members, because the app object may be gone too.
    if (card) {
        card->hide();
        // Deleted later, as this may still be running inside the card's own signal.
        card->deleteLater();
    }
    co_return *accepted;
}

void QuilletApp::perform(BoardCommand command)
{
    // Each command reads the model again: one chosen after its rule lapsed does nothing.
    if (!BoardCommands::isEnabled(command, commandState(m_model)))
        return;
    switch (command) {
    case BoardCommand::undo:
        m_model.editor().undo();
        break;
    case BoardCommand::redo:
        m_model.editor().redo();
        break;
    case BoardCommand::send:
        // The task goes on after perform returns, so it holds a guarded pointer rather than the
        // reference and does nothing if the model is gone before it starts.
        m_sendTask = spawn([model = QPointer<AppModel>(&m_model)](CancellationToken) -> QCoro::Task<> {
            if (model)
                co_await model->sendDraft();
        });
        break;
    case BoardCommand::quickNote:
        // The window is brought forward by the constructor's slot on quickNoteRequestChanged, so
        // requests from elsewhere get the same treatment.
        m_model.requestQuickNote();
        break;
    case BoardCommand::draw:
        m_model.requestMarker();
        break;
    case BoardCommand::showBoardOnDesktop:
        // A toggle: the command's checked state comes from the same field through commandState.
        m_model.setShowsBoardOnDesktop(!m_model.showsBoardOnDesktop());
        break;
    case BoardCommand::twoOfYou:
        // Sets the flag only; updateBoardPage builds the page once the change is signalled, and a
        // second request while it is up adds none.
        m_model.setPresentingBoardPage(true);
        break;
    }
}

} // namespace quillet
