#pragma once

#include "board_server_call.h"

namespace quillet::test {

// A board on the loopback server whose starter left its seat: all anyone
// has of it is its invite link. Made through the server's own requests.
struct LeftBoard {
    QString coupleId;
    QString link;

    static LeftBoard on(const QString &server)
    {
        QNetworkAccessManager network;
        const QJsonObject started =
            callBoardServer(network, "POST", QUrl(server + "/couples"), R"({"deviceId":"setup"})");
        const QString coupleId = started.value("coupleId").toString();
        const QString inviteId = started.value("invite").toObject().value("id").toString();
        EXPECT_FALSE(inviteId.isEmpty());
        callBoardServer(network, "DELETE", QUrl(server + "/couples/" + coupleId + "/devices/self"), {},
                        started.value("token").toString().toUtf8());
        return {coupleId, "plimsy://join-invite?i=" + QString::fromUtf8(QUrl::toPercentEncoding(inviteId))};
    }
};

} // namespace quillet::test
