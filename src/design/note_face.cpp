/*
 * Turns the bundled font into a self-contained CSS rule by embedding its bytes as base64.
 * webFontFaceCSS() caches what buildWebFontFaceCSS() returns for the resource root.
 */
#include "note_face.h"

#include "design_logging.h"
#include "design_resources.h"
#include "font_registry.h"

#include <QFile>

namespace quillet::DS::NoteFace {

QString buildWebFontFaceCSS(const QString &root)
{
    for (const QString &path :
         {root + QStringLiteral("/fonts/Gaegu-Bold.ttf"), root + QStringLiteral("/Gaegu-Bold.ttf")}) {
        // Only a missing file moves the search on; one that exists but cannot be opened or fully
        // read ends it with an empty result.
        QFile file(path);
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return {};
        return QStringLiteral("@font-face{font-family:'Gaegu';font-style:normal;font-weight:700;"
                              "font-display:block;src:url(data:font/ttf;base64,") +
               QString::fromLatin1(bytes.toBase64()) + QStringLiteral(")format('truetype')}");
    }
    return {};
}

const QString &webFontFaceCSS()
{
    // Initialisation of a local static is thread-safe and runs once, so the warning is logged at
    // most once.
    static const QString css = [] {
        FontRegistry::ensureRegistered();
        QString rule = buildWebFontFaceCSS(DesignResources::root());
        if (rule.isEmpty())
            qCWarning(lcDesign).noquote() << QStringLiteral("fonts: no Gaegu-Bold.ttf for the web note face");
        return rule;
    }();
    return css;
}

} // namespace quillet::DS::NoteFace
