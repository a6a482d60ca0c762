/*
 * Answers the web engine's requests for the city page from files on disk. registerScheme makes the
 * custom scheme known first; after that requestStarted passes each URL's decoded path to answer,
 * which maps it below the root and reads the file, and turns the result into a reply or a
 * not-found error.
 */
#include "city_page_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace quillet {

void CityPageFiles::registerScheme()
{
    // schemeByName gives an unnamed scheme for one not yet registered, so a repeated call returns
    // here.
    if (QWebEngineUrlScheme::schemeByName(scheme).name() == scheme)
        return;
    QWebEngineUrlScheme city(scheme);
    city.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure: the page may fetch the tiles over https and use WebGL like any
    // secure origin; CORS: its scripts fetch the tiles from another origin.
    city.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(city);
}

CityPageFiles::CityPageFiles(const QString &root, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_root(QDir::cleanPath(QFileInfo(root).absoluteFilePath()))
{
}

QByteArray CityPageFiles::contentType(const QString &extension)
{
    if (extension == QLatin1String("html"))
        return "text/html; charset=utf-8";
    // Browsers refuse module scripts that do not come with a JavaScript type.
    if (extension == QLatin1String("js") || extension == QLatin1String("mjs"))
        return "text/javascript; charset=utf-8";
    if (extension == QLatin1String("wasm"))
        return "application/wasm";
    if (extension == QLatin1String("json"))
        return "application/json";
    if (extension == QLatin1String("png"))
        return "image/png";
    return "application/octet-stream";
}

CityPageFiles::Answer CityPageFiles::answer(const QString &path) const
{
    const QString relative = path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
    const QString file = QDir::cleanPath(m_root + QLatin1Char('/') + relative);
    // Checked after cleanPath has resolved any "..", and with the slash: under /a/page, ../page2/x
    // becomes /a/page2/x, which the bare prefix would let through.
    if (!file.startsWith(m_root + QLatin1Char('/')))
        return {};
    QFile source(file);
    if (!QFileInfo(file).isFile() || !source.open(QIODevice::ReadOnly))
        return {};
    return {200, contentType(QFileInfo(file).suffix()), source.readAll()};
}

void CityPageFiles::requestStarted(QWebEngineUrlRequestJob *job)
{
    const Answer found = answer(job->requestUrl().path(QUrl::FullyDecoded));
    if (found.status != 200) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job owns the buffer, which has to last until the engine has read it.
    auto *body = new QBuffer(job);
    body->setData(found.body);
    body->open(QIODevice::ReadOnly);
    job->reply(found.contentType, body);
}

} // namespace quillet
