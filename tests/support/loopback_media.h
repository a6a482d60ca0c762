#pragma once

#include "loopback_room.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace quillet::test {

// The couple's media store on the loopback room's port, as the client speaks
// it: PUT and GET of couples/<couple id>/media/<media id>, with the device's
// bearer token. Stored pictures keep their bytes and content type. Tests can
// make uploads fail with a status, or answer downloads with their own bytes.
class LoopbackMedia {
public:
    using Request = LoopbackHttpServer::Request;
    using Response = LoopbackHttpServer::Response;

    struct Stored {
        QByteArray bytes;
        QByteArray contentType;
    };

    explicit LoopbackMedia(LoopbackRoom &room);

    // A status other than 0 answers every upload with it (nothing stored).
    void setUploadStatus(int status) { m_uploadStatus = status; }
    void put(const QString &coupleId, const QString &mediaId, Stored stored)
    {
        m_stored.insert(key(coupleId, mediaId), std::move(stored));
    }
    const QHash<QString, Stored> &stored() const { return m_stored; }
    bool holds(const QString &coupleId, const QString &mediaId) const
    {
        return m_stored.contains(key(coupleId, mediaId));
    }
    int uploads() const { return m_uploads; }

private:
    static QString key(const QString &coupleId, const QString &mediaId) { return coupleId + '/' + mediaId; }
    std::optional<Response> answer(const Request &request);

    QHash<QString, Stored> m_stored; // "<couple>/<media id>"
    int m_uploadStatus = 0;
    int m_uploads = 0;
};

} // namespace quillet::test
