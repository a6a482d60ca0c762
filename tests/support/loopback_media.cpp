/*
 * Serves a couple's pictures from memory as one handler in the room's HTTP chain; a path that does
 * not match gives nullopt, so the next handler gets its turn. The start of the token is compared
 * with the couple id in the path before PUT stores a body or GET returns one. The handler captures
 * this object, so it has to outlive the room's requests.
 */
#include "loopback_media.h"

#include <QRegularExpression>

namespace quillet::test {

LoopbackMedia::LoopbackMedia(LoopbackRoom &room)
{
    room.addEndpoints([this](const Request &request) { return answer(request); });
}

std::optional<LoopbackMedia::Response> LoopbackMedia::answer(const Request &request)
{
    static const QRegularExpression route(QStringLiteral("^/couples/([^/]+)/media/([^/]+)$"));
    const auto match = route.match(request.path);
    if (!match.hasMatch())
        return std::nullopt;
    const QString coupleId = match.captured(1);
    const QString mediaId = match.captured(2);
    // Only a device of that couple: "Bearer pl1.<couple>.<slot>.<secret>".
    if (!request.header("authorization").startsWith("Bearer pl1." + coupleId.toUtf8() + '.'))
        return Response::json(R"({"error":"unauthorized"})", 401);
    if (request.method == "PUT") {
        // Counted before the scripted failure, so uploads() includes refused attempts but not
        // unauthorized ones.
        ++m_uploads;
        if (m_uploadStatus != 0)
            return Response::withStatus(m_uploadStatus);
        m_stored.insert(key(coupleId, mediaId), Stored{request.body, request.header("content-type")});
        return Response::withStatus(200);
    }
    if (request.method == "GET") {
        if (!m_stored.contains(key(coupleId, mediaId)))
            return Response::json(R"({"error":"not_found"})", 404);
        const Stored &stored = m_stored[key(coupleId, mediaId)];
        Response response;
        response.body = stored.bytes;
        response.contentType = stored.contentType;
        return response;
    }
    return Response::withStatus(405);
}

} // namespace quillet::test
