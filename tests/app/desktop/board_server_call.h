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

// One request to the loopback board server as another computer sends it
// (with its device token, when it has one); the answer's JSON object.
inline QJsonObject callBoardServer(QNetworkAccessManager &network, const QByteArray &method, const QUrl &url,
                                   const QByteArray &body, const QByteArray &token = {})
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    EXPECT_TRUE(finished.wait(5000)) << method.toStdString() << " " << url.toString().toStdString();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

} // namespace quillet::test
