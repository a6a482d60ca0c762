// A board server of one's own on this computer, for trying two copies of the
// app side by side: the loopback room the tests use (the WebSocket room, the
// pairing endpoints and the media store) on 127.0.0.1, held in memory until
// it is stopped.
//
//   quillet-loopback-server [port]     (8765 unless given)
#include "support/loopback_media.h"
#include "support/loopback_pairing.h"
#include "support/loopback_room.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace quillet::test;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool fine = true;
    const quint16 port = arguments.size() > 1 ? quint16(arguments.at(1).toUInt(&fine)) : quint16(8765);
    QTextStream out(stdout), errors(stderr);
    if (!fine || port == 0) {
        errors << "usage: quillet-loopback-server [port]\n";
        return 2;
    }
    LoopbackRoom room;
    room.setSendsNames(true);
    LoopbackPairing pairing(room);
    LoopbackMedia media(room);
    if (!room.start(port)) {
        errors << "could not listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // Ctrl+C ends it, and with it every board it held.
    out << "serving a board at " << room.serverUrl().toString() << "\n";
    out.flush();
    return QCoreApplication::exec();
}
