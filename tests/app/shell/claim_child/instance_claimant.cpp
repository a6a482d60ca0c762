// One launch of the app reduced to its claim on the single-instance socket:
// it claims with one link and prints the role it got. A copy that becomes the
// running one stays busy for a while first (as a start on a loaded machine
// does, before its event loop answers anybody or anything takes the links),
// then serves hand-overs, printing every link it takes, until its input
// closes (the test has seen what it waited for).
#include "app/shell/single_instance.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace quillet;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <socket> <link> <answer wait ms> <busy ms>\n", argv[0]);
        return 2;
    }
    const QString socket = QString::fromLocal8Bit(argv[1]);
    const QUrl link(QString::fromLocal8Bit(argv[2]));
    const int answerWaitMs = std::atoi(argv[3]);
    const int busyMs = std::atoi(argv[4]);

    SingleInstance instance(socket);
    const SingleInstance::Role role = instance.claim({link}, answerWaitMs);
    const char *name = role == SingleInstance::Role::primary     ? "primary"
                       : role == SingleInstance::Role::forwarded ? "forwarded"
                                                                 : "failed";
    std::printf("role %s\n", name);
    std::fflush(stdout);
    if (role != SingleInstance::Role::primary)
        return 0;

    // Busy starting before anything takes the links, as the app is: this
    // stretch is what the tests are about, not a wait for anything.
    QThread::msleep(static_cast<unsigned long>(busyMs));
    QObject::connect(&instance, &SingleInstance::linksReceived, &app, [](const QList<QUrl> &links) {
        for (const QUrl &taken : links)
            std::printf("took %s\n", taken.toEncoded().constData());
        std::fflush(stdout);
    });
    instance.deliverLinks();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char ignored[64];
        if (::read(STDIN_FILENO, ignored, sizeof ignored) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
