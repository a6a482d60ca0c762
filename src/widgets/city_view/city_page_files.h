#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace quillet {

// Serves the city page's files from its folder to the web engine under the
// custom scheme "plimsycity"; nothing outside the folder is ever answered.
class CityPageFiles final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static constexpr const char *scheme = "plimsycity";
    static QUrl indexUrl() { return QUrl(QStringLiteral("plimsycity://city/index.html")); }

    // Must run before the application object exists (the engine's rule for
    // custom schemes); later calls do nothing.
    static void registerScheme();

    struct Answer {
        int status = 404;
        QByteArray contentType;
        QByteArray body;
    };

    explicit CityPageFiles(const QString &root, QObject *parent = nullptr);

    // The answer to a request for `path` (percent escapes resolved): the file
    // of that relative path under the root, or 404 when it lies outside the
    // root or cannot be read.
    Answer answer(const QString &path) const;
    static QByteArray contentType(const QString &extension);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QString m_root; // absolute and clean, without a trailing slash
};

} // namespace quillet
