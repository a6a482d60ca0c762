#include "city_renderer.h"

#include <QJsonArray>
#include <QJsonValue>

namespace quillet {

CityRenderFailure::CityRenderFailure(Kind kind, QString message) : m_kind(kind), m_message(std::move(message))
{
    switch (m_kind) {
    case Kind::Script:
        m_what = m_message.toUtf8();
        break;
    case Kind::NoPage:
        m_what = "the page never loaded";
        break;
    case Kind::BadResponse:
        m_what = "the page answered with no pictures";
        break;
    case Kind::Stalled:
        m_what = "the page did not finish the view in time";
        break;
    }
}

const char *CityRenderFailure::what() const noexcept
{
    return m_what.constData();
}

namespace CityPage {

QJsonObject captureArguments(const CityRenderer::Request &request, const QString &key)
{
    return QJsonObject{
        {"key", key},
        {"lat", request.lat},
        {"lon", request.lon},
        {"heading", request.heading},
        {"height", request.height},
        {"pitch", request.pitch},
        {"fov", request.fov},
        {"width", request.pixelWidth},
        {"heightPx", request.pixelHeight},
        {"supersample", request.supersample},
        {"sse", request.screenSpaceError},
    };
}

QImage imageFromDataUrl(const QString &dataUrl)
{
    const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(dataUrl.mid(comma + 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    // Only plain ASCII can be Base64; toLatin1 would turn other characters into '?'.
    for (const QChar c : QStringView(dataUrl).mid(comma + 1))
        if (c.unicode() > 0x7f)
            return {};
    return QImage::fromData(decoded.decoded);
}

CityRenderer::Photograph readAnswer(const QJsonValue &answer)
{
    if (!answer.isObject())
        throw CityRenderFailure::badResponse();
    const QJsonObject object = answer.toObject();
    auto picture = [&](const char *name) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (!value.isString())
            throw CityRenderFailure::badResponse();
        QImage image = imageFromDataUrl(value.toString());
        if (image.isNull())
            throw CityRenderFailure::badResponse();
        return image;
    };
    CityRenderer::Photograph photograph;
    photograph.color = picture("color");
    photograph.depth = picture("depth");
    // The tiles service's own name is shown by the pane's caption anyway.
    for (const QJsonValue credit : object.value(QLatin1String("credits")).toArray())
        if (credit.isString() && credit.toString() != QLatin1String("Google"))
            photograph.credits.append(credit.toString());
    photograph.complete = object.value(QLatin1String("complete")).toBool(false);
    const QJsonValue coverage = object.value(QLatin1String("coverage"));
    photograph.coverage = coverage.isDouble() ? coverage.toDouble() : 1.0;
    return photograph;
}

} // namespace CityPage

} // namespace quillet
