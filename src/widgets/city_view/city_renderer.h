#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QJsonObject>
#include <QStringList>

#include <exception>

class QJsonValue;

namespace quillet {

// Takes one photograph of a city view at a time, out of the city page.
// The store is its only caller; the real one drives a web page, tests use fakes.
class CityRenderer {
public:
    // The camera and the picture wanted.
    struct Request {
        double lat = 0;
        double lon = 0;
        double heading = 0; // degrees clockwise from north
        double height = 0;  // metres above the ground
        double pitch = 0;   // degrees, negative looks down
        double fov = 0;     // degrees
        int pixelWidth = 0;
        int pixelHeight = 0;
        double supersample = 2;
        double screenSpaceError = 8;
    };

    // One capture: the view, its depth, the map data's attributions and two
    // quality marks.
    struct Photograph {
        QImage color;
        QImage depth;
        QStringList credits;
        bool complete = false;
        double coverage = 1; // share of the lower third in which city was drawn
    };

    virtual ~CityRenderer() = default;
    // Queued: one photograph at a time, in call order. Throws CityRenderFailure.
    virtual QCoro::Task<Photograph> photograph(Request request, QString key) = 0;
};

// Why a photograph could not be taken.
class CityRenderFailure : public std::exception {
public:
    enum class Kind {
        Script,      // the page's capture script failed; message() holds its words
        NoPage,      // the page never became ready
        BadResponse, // the page answered without readable pictures
        Stalled,     // the page did not finish the view in the time allowed
    };

    static CityRenderFailure script(QString message) { return {Kind::Script, std::move(message)}; }
    static CityRenderFailure noPage() { return {Kind::NoPage, {}}; }
    static CityRenderFailure badResponse() { return {Kind::BadResponse, {}}; }
    static CityRenderFailure stalled() { return {Kind::Stalled, {}}; }

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override;

private:
    CityRenderFailure(Kind kind, QString message);
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

namespace CityPage {

// The "req" argument of the capture call.
QJsonObject captureArguments(const CityRenderer::Request &request, const QString &key);
// Reads the page's answer; throws CityRenderFailure::badResponse() without
// readable colour and depth pictures.
CityRenderer::Photograph readAnswer(const QJsonValue &answer);
// The picture of a "data:<type>;base64,<data>" address: everything after the
// first comma decoded as strict standard Base64. Null when unreadable.
QImage imageFromDataUrl(const QString &dataUrl);

} // namespace CityPage

} // namespace quillet
