#include "app/model/app_model.h"
#include "app/pairing/board_membership.h"
#include "app/shell/app_delegate.h"
#include "app/shell/app_updater.h"
#include "app/shell/appcast_updater.h"
#include "app/shell/command_line.h"
#include "app/shell/ending_signals.h"
#include "app/shell/global_shortcut.h"
#include "app/shell/install_location.h"
#include "app/shell/quillet_app.h"
#include "app/shell/single_instance.h"
#include "app/shell/sleep_watcher.h"
#include "app/shell/typing_order.h"
#include "app/shell/ui_probe.h"
#include "app/shell/x11_shared_colormap.h"
#include "core/support/logging.h"
#include "widgets/city_view/city_page_files.h"
#include "widgets/city_view/city_view_store.h"
#include "widgets/support/shared_gl_context.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QPointer>

using namespace quillet;

namespace {

// The update feed and its signing key are settings ("updateFeedURL", and
// "updatePublicKey" in base64); without them the updater does not start.
std::unique_ptr<UpdateFramework> makeUpdateFramework(const UserDefaults &defaults,
                                                     QNetworkAccessManager *network)
{
    AppcastUpdater::Configuration configuration;
    configuration.feed =
        QUrl(defaults.string(QStringLiteral("updateFeedURL")).value_or(QString()), QUrl::StrictMode);
    configuration.publicKey = QByteArray::fromBase64(
        defaults.string(QStringLiteral("updatePublicKey")).value_or(QString()).toLatin1());
    configuration.installPath = InstallLocation::current().path;
    configuration.currentVersion = QCoreApplication::applicationVersion();
    const QString launchPath = configuration.installPath;
    return std::make_unique<AppcastUpdater>(configuration, network, [launchPath](const QString &) {
        AppUpdater::actionsForThisProcess(launchPath).relaunchAfterQuitting();
        QCoreApplication::exit(0);
    });
}

QCoro::Task<std::optional<QString>> windowKeyOf(QPointer<AppModel> model)
{
    if (!model)
        co_return std::nullopt;
    co_return co_await model->windowKey();
}

// Every window of the app draws its panes from the default city view store:
// it gets the map tiles key through the model's window-key fetch, and none
// once the model is gone.
void giveCityViewsTheWindowKey(AppModel &model)
{
    CityViewStore::shared().setKeyProvider(
        [model = QPointer<AppModel>(&model)] { return windowKeyOf(model); });
}

} // namespace

int main(int argc, char **argv)
{
    // The desktop window type and the global shortcut are X11 facilities: on
    // a Wayland session the app runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // The city page's scheme must be known before the application object,
    // and the GL context the web engine shares is made only for a first web
    // page: the desktop board draws on the CPU.
    CityPageFiles::registerScheme();
    SharedGlContext::defer();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillet"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLET_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quillet"));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    // Before any window exists, so that screenshots show every one of them.
    X11SharedColormap sharedColormap;
    application.installEventFilter(&sharedColormap);
    // The text dead keys, compose sequences and input methods make goes to
    // every text entry in its place among the keys typed around it.
    TypingOrder typingOrder;
    // A logout's SIGTERM, Ctrl+C and a closed terminal end the app as Quit
    // does, from the event loop: the shutdown runs and the hand-over socket goes.
    // The app ends with exit(), never quit(): Qt's quit first asks every
    // window to close and stays running when one cannot (a note's page
    // window, an editor keeping a note), and a Quit must always end it.
    EndingSignals ending;
    QObject::connect(&ending, &EndingSignals::received, &application, [] { QCoreApplication::exit(0); });

    const CommandLine line = CommandLine::parse(QApplication::arguments());
    for (const QString &ignored : line.ignored)
        qCWarning(lcApp).noquote() << "ignoring the argument" << ignored;

    // One running copy per session: a later launch hands its links over and
    // ends here, before it opens any window.
    SingleInstance instance(SingleInstance::defaultSocketPath());
    if (instance.claim(line.links) == SingleInstance::Role::forwarded)
        return 0;

    QNetworkAccessManager network;
    AppEnvironment environment = AppEnvironment::standard(&network);
    environment.defaults->setArguments(line.arguments);
    std::shared_ptr<UserDefaults> defaults = environment.defaults;

    SleepWatcher sleep;
    auto modelHandle = std::make_shared<QPointer<AppModel>>();
    QuilletApp::plugInto(environment, modelHandle, &sleep);

    AppModel model(std::move(environment));
    *modelHandle = &model;
    giveCityViewsTheWindowKey(model);
    AppUpdater updater(*defaults, SystemClock::shared(),
                       AppUpdater::actionsForThisProcess(InstallLocation::current().path));
    QuilletApp app(model, &updater);

    std::unique_ptr<GlobalShortcut> shortcut(GlobalShortcut::quickNote());
    AppDelegate::Parts parts;
    parts.model = &model;
    parts.defaults = defaults.get();
    parts.updater = &updater;
    parts.shortcut = shortcut.get();
    parts.rename = AppName::Environment::current(*defaults);
    parts.makeUpdateFramework = [&] { return makeUpdateFramework(*defaults, &network); };
    parts.activate = [&app](quint32 userTime) { app.activate(userTime); };
    AppDelegate delegate(std::move(parts));
    delegate.setLinkHandlers({[&model](const QUrl &url) { model.membership().handleDeepLink(url); },
                              [&model](const QUrl &url) { model.membership().handleUniversalLink(url); }});

    QObject::connect(&instance, &SingleInstance::linksReceived, &delegate, [&](const QList<QUrl> &links) {
        // A later launch without a link asks for the app itself.
        if (links.isEmpty())
            model.requestEditor();
        delegate.open(links);
    });
    // Notes being kept settle while the model still takes them, then the
    // model shuts down (slots run in the order they were connected).
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &app, &QuilletApp::settleNotes);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    // Once the model has shut down the hand-over socket goes, before the
    // windows and the web engine are torn down: whatever happens to them,
    // the next launch finds nothing stale.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::stopListening);

    // Only for the end-to-end tests, and only when they ask for it.
    const std::unique_ptr<UiProbe> probe = UiProbe::fromEnvironment();

    delegate.applicationDidFinishLaunching();
    app.finishLaunching();
    delegate.open(line.links);
    // Links handed over since the socket opened, held until now, follow the
    // launch's own; later ones come as they are handed over.
    instance.deliverLinks();
    return QApplication::exec();
}
