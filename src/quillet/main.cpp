#include "app/shell/argument_domain.h"
#include "app/shell/command_line.h"
#include "app/shell/single_instance.h"
#include "core/support/logging.h"

#include <QApplication>

using namespace quillet;

int main(int argc, char **argv)
{
    // The desktop window type and the global shortcut are X11 facilities: on
    // a Wayland session the app runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillet"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLET_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quillet"));
    // Closing the editor leaves the app running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    const CommandLine line = CommandLine::parse(QApplication::arguments());
    for (const QString &ignored : line.ignored)
        qCWarning(lcApp).noquote() << "ignoring the argument" << ignored;

    // One running copy per session: a later launch hands its links over.
    SingleInstance instance(SingleInstance::defaultSocketPath());
    if (instance.claim(line.links) == SingleInstance::Role::forwarded)
        return 0;
    ArgumentDomain::install(line.arguments);

    QObject::connect(&instance, &SingleInstance::linksReceived, [](const QList<QUrl> &links) {
        for (const QUrl &link : links)
            qCInfo(lcApp).noquote() << "opening a link:"
                                    << link.scheme() + QStringLiteral("://") + link.host();
    });
    return QApplication::exec();
}
