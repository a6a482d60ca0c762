/*
 * Carries a signal number from the handler to received() over a non-blocking socket pair: the
 * notifier wakes the event loop, and readPending() drains the bytes, emitting once for each. The
 * descriptors live at file level because a plain C handler gets no object; handlerEnd also tells
 * whether an instance is installed. The pair must exist before the handlers are set, and the
 * default actions return before it is closed.
 */
#include "ending_signals.h"

#include "core/support/logging.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace quillet {

namespace {

constexpr std::array<int, 3> endingSignals{SIGTERM, SIGINT, SIGHUP};

// The write end the handler uses; -1 while nothing is installed.
std::atomic<int> handlerEnd{-1};
int readEnd = -1;

extern "C" void onEndingSignal(int number)
{
    // send() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = handlerEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pair means an end is already on its way: the byte may go.
        [[maybe_unused]] const ssize_t written = ::send(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    errno = saved;
}

const char *nameOf(int number)
{
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace

EndingSignals::EndingSignals(QObject *parent) : QObject(parent)
{
    // Leaves m_notifier null, so this object's destructor returns early and the first instance
    // keeps its handlers and descriptors.
    if (handlerEnd.load() >= 0) {
        qCWarning(lcApp).noquote() << QStringLiteral("ending signals are already watched; not again");
        return;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        qCWarning(lcApp).noquote() << QStringLiteral("could not watch ending signals: %1")
                                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    readEnd = pair[0];
    handlerEnd.store(pair[1]);
    m_notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &EndingSignals::readPending);

    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls carry on; the event loop sees the byte.
    action.sa_flags = SA_RESTART;
    for (const int number : endingSignals)
        ::sigaction(number, &action, nullptr);
}

EndingSignals::~EndingSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : endingSignals)
        ::sigaction(number, &action, nullptr);
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number.
    m_notifier.reset();
    // Back at -1, a later instance can install again.
    const int writeEnd = handlerEnd.exchange(-1);
    ::close(writeEnd);
    ::close(std::exchange(readEnd, -1));
}

void EndingSignals::readPending()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = ::recv(readEnd, bytes, sizeof bytes, MSG_DONTWAIT);
        // Once the pair is drained, recv() returns -1 instead of blocking, which ends the loop.
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i) {
            qCInfo(lcApp).noquote()
                << QStringLiteral("%1 asked the app to end; quitting").arg(QLatin1String(nameOf(bytes[i])));
            // SIGINT then SIGTERM, read together as bytes 2 and 15, emit twice in that order.
            emit received(bytes[i]);
        }
    }
}

} // namespace quillet
