#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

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
            call(network, "POST", QUrl(server + "/couples"), R"({"deviceId":"setup"})");
        const QString coupleId = started.value("coupleId").toString();
        const QString inviteId = started.value("invite").toObject().value("id").toString();
        EXPECT_FALSE(inviteId.isEmpty());
        call(network, "DELETE", QUrl(server + "/couples/" + coupleId + "/devices/self"), {},
             started.value("token").toString().toUtf8());
        return {coupleId, "plimsy://join-invite?i=" + QString::fromUtf8(QUrl::toPercentEncoding(inviteId))};
    }

private:
    static QJsonObject call(QNetworkAccessManager &network, const QByteArray &method, const QUrl &url,
                            const QByteArray &body, const QByteArray &token = {})
    {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        EXPECT_TRUE(finished.wait(5000));
        return QJsonDocument::fromJson(reply->readAll()).object();
    }
};

} // namespace quillet::test
