#include "quillet_app.h"

#include "app/model/app_model.h"
#include "app/model/editor_model.h"
#include "app/pairing/board_membership.h"
#include "app/shell/desktop_board_windows.h"
#include "app/editor/board_editor_view.h"
#include "app/shell/editor_window.h"
#include "core/support/network_await.h"
#include "core/support/task_handle.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace quillet {

QuilletApp::QuilletApp(AppModel &model, QObject *parent)
    : QObject(parent), m_model(model), m_editor(std::make_unique<EditorWindow>())
{
    connect(&m_editor->commands(), &BoardCommandActions::triggered, this, &QuilletApp::perform);
    m_editor->setContent(new BoardEditorView(model));

    // The enabled rules follow the fields they read.
    for (auto signal : {&AppModel::tokenChanged, &AppModel::showsBoardOnDesktopChanged})
        connect(&model, signal, this, &QuilletApp::updateCommands);
    connect(&model.editor(), &EditorModel::draftOpsChanged, this, &QuilletApp::updateCommands);
    updateCommands();

    for (auto signal : {&AppModel::tokenChanged, &AppModel::connectionChanged, &AppModel::presenceChanged,
                        &AppModel::showsBoardOnDesktopChanged})
        connect(&model, signal, this, &QuilletApp::updateMenuBar);
    updateMenuBar();

    // Requests raised anywhere (links, the shortcut, an update) reach the
    // editor window here, as the tray icon does on the other system.
    connect(&model, &AppModel::editorRequestChanged, this, [this] { openWindow(EditorWindow::identifier); });
    connect(&model, &AppModel::quickNoteRequestChanged, this, &QuilletApp::activate);

    connect(&m_menuBar, &MenuBarExtra::openBoardChosen, this, &QuilletApp::activate);
    connect(&m_menuBar, &MenuBarExtra::quickNoteChosen, this, [this] {
        activate();
        m_model.requestQuickNote();
    });
    connect(&m_menuBar, &MenuBarExtra::showBoardOnDesktopChosen, this,
            [this](bool on) { m_model.setShowsBoardOnDesktop(on); });
    connect(&m_menuBar, &MenuBarExtra::twoOfYouChosen, this, [this] {
        activate();
        m_model.setPresentingBoardPage(true);
    });
    connect(&m_menuBar, &MenuBarExtra::quitChosen, this, &QuilletApp::quitFromMenu);

    model.membership().setConfirmation([self = QPointer<QuilletApp>(this)]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->confirmBoardMove();
    });
}

QuilletApp::~QuilletApp() = default;

void QuilletApp::plugInto(AppEnvironment &environment, std::shared_ptr<QPointer<AppModel>> model,
                          SleepWatcher *sleep, LoginItem loginItem)
{
    environment.makeDesktopWindows = [model, sleep]() -> std::unique_ptr<DesktopWindows> {
        return std::make_unique<DesktopBoardWindows>(model->data(), sleep);
    };
    environment.isLaunchAtLoginEnabled = [loginItem] {
        return loginItem.status() == LoginItem::Status::enabled;
    };
    environment.enableLaunchAtLogin = [loginItem]() -> std::optional<QString> {
        try {
            loginItem.registerItem();
            return std::nullopt;
        } catch (const LoginItemError &error) {
            return error.description();
        }
    };
}

BoardCommandState QuilletApp::commandState(const AppModel &model)
{
    const EditorModel &editor = model.editor();
    return {editor.canUndo(), editor.canRedo(), !editor.draftOps().empty(), model.token().has_value(),
            model.showsBoardOnDesktop()};
}

MenuBarState QuilletApp::menuBarState(const AppModel &model)
{
    return {model.connection().isConnected(), model.presence().isOnline(model.partner()),
            model.token().has_value(), model.showsBoardOnDesktop()};
}

void QuilletApp::updateCommands()
{
    m_editor->commands().update(commandState(m_model));
}

void QuilletApp::updateMenuBar()
{
    m_menuBar.update(menuBarState(m_model));
}

void QuilletApp::openWindow(const QString &identifier)
{
    if (identifier == EditorWindow::identifier)
        m_editor->open();
}

void QuilletApp::activate()
{
    openWindow(EditorWindow::identifier);
}

QCoro::Task<bool> QuilletApp::confirmBoardMove()
{
    activate();
    QPointer<QMessageBox> box = new QMessageBox(m_editor.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("quillet"));
    box->setText(QStringLiteral("move this computer to the board in this link?"));
    box->setInformativeText(QStringLiteral("it leaves the board it is on now."));
    QPushButton *move = box->addButton(QStringLiteral("Move to That Board"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    auto accepted = std::make_shared<bool>(false);
    connect(box, &QMessageBox::buttonClicked, box,
            [accepted, move](QAbstractButton *button) { *accepted = button == move; });
    box->open();
    try {
        co_await awaitSignal(box.data(), &QDialog::finished);
    } catch (...) {
        co_return false;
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
        m_sendTask = spawn([model = QPointer<AppModel>(&m_model)](CancellationToken) -> QCoro::Task<> {
            if (model)
                co_await model->sendDraft();
        });
        break;
    case BoardCommand::quickNote:
        m_model.requestQuickNote();
        break;
    case BoardCommand::draw:
        m_model.requestMarker();
        break;
    case BoardCommand::showBoardOnDesktop:
        m_model.setShowsBoardOnDesktop(!m_model.showsBoardOnDesktop());
        break;
    case BoardCommand::twoOfYou:
        m_model.setPresentingBoardPage(true);
        break;
    }
}

void QuilletApp::quitFromMenu()
{
    m_model.shutdown();
    QApplication::quit();
}

} // namespace quillet
