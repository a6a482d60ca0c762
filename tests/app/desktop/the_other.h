#pragma once

// The other person of a couple on the loopback server, for the end-to-end
// tests: a computer of theirs holding a seat and connected to the room, with
// no screen of its own here.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QUrl>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

namespace quillet::test {

class TheOther {
public:
    explicit TheOther(const QString &server) : m_server(server) {}

    // Starts a board in their own name; the invite link to it.
    QString startBoard(const QString &name)
    {
        const QJsonObject started =
            call("POST", QStringLiteral("/couples"), QJsonObject{{"deviceId", "the-other"}, {"name", name}});
        m_coupleId = started.value("coupleId").toString();
        m_token = started.value("token").toString();
        m_inviteId = started.value("invite").toObject().value("id").toString();
        return "plimsy://join-invite?i=" + QString::fromUtf8(QUrl::toPercentEncoding(m_inviteId));
    }
    // The board's other seat taken, by a computer of `name`'s: both seats are
    // held, and a new computer must say whose it is.
    void seatTheSecondPerson(const QString &name)
    {
        call("POST", QStringLiteral("/invites/") + m_inviteId + QStringLiteral("/claim"),
             QJsonObject{{"v", 2}, {"deviceId", "the-second-person"}, {"name", name}}, false);
    }
    // Six digits for the other seat of their board.
    QString sixDigits() { return call("POST", couplePath("codes"), QJsonObject{}).value("code").toString(); }
    // Their computer in the room.
    bool comeOnline()
    {
        QUrl url(m_server + couplePath("ws"));
        url.setScheme(QStringLiteral("ws"));
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        request.setRawHeader("x-plm-device", "the-other");
        QSignalSpy connected(&m_socket, &QWebSocket::connected);
        m_socket.open(request);
        return connected.count() > 0 || connected.wait(10'000);
    }
    // They leave the couple; their computer's connection to the room has not
    // closed yet (the room still counts it online, no longer paired).
    void leave() { call("DELETE", couplePath("devices/self"), QJsonObject{}); }

private:
    QString couplePath(const QString &endpoint) const
    {
        return QStringLiteral("/couples/") + m_coupleId + QLatin1Char('/') + endpoint;
    }
    QJsonObject call(const QByteArray &method, const QString &path, const QJsonObject &body,
                     bool asThem = true)
    {
        QNetworkRequest request(QUrl(m_server + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (asThem && !m_token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(
            m_network.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        EXPECT_TRUE(finished.wait(5000)) << method.toStdString() << " " << path.toStdString();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

    QString m_server;
    QNetworkAccessManager m_network;
    QWebSocket m_socket;
    QString m_coupleId, m_token, m_inviteId;
};

} // namespace quillet::test
