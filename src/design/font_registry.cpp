/*
 * Registers the bundled font files with Qt and maps each face to the family and weight that select
 * it. Registration runs once: it checks that the resources exist, collects files from the root and
 * its fonts folder, registers them, then compares the result with the expected faces. Failures are
 * logged and leave text to a system face.
 */
#include "font_registry.h"

#include "design_logging.h"
#include "design_resources.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QResource>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace quillet {

// These names double as file names: registration appends ".ttf" to them to check that each face
// arrived, so a renamed font file must match.
QString postScriptName(FontFace face)
{
    switch (face) {
    case FontFace::gaeguBold:
        return QStringLiteral("Gaegu-Bold");
    case FontFace::nunitoBold:
        return QStringLiteral("Nunito-Bold");
    case FontFace::nunitoSemiBold:
        return QStringLiteral("Nunito-SemiBold");
    case FontFace::nunitoRegular:
        return QStringLiteral("Nunito-Regular");
    case FontFace::jetBrainsMonoSemiBold:
        return QStringLiteral("JetBrainsMono-SemiBold");
    }
    return {};
}

QString familyName(FontFace face)
{
    switch (face) {
    case FontFace::gaeguBold:
        return QStringLiteral("Gaegu");
    case FontFace::jetBrainsMonoSemiBold:
        return QStringLiteral("JetBrains Mono");
    // The three Nunito faces share one family and are told apart by fontWeight alone.
    default:
        return QStringLiteral("Nunito");
    }
}

QFont::Weight fontWeight(FontFace face)
{
    switch (face) {
    case FontFace::gaeguBold:
    case FontFace::nunitoBold:
        return QFont::Bold;
    case FontFace::nunitoSemiBold:
    case FontFace::jetBrainsMonoSemiBold:
        return QFont::DemiBold;
    case FontFace::nunitoRegular:
        return QFont::Normal;
    }
    return QFont::Normal;
}

namespace {

// A face compiled in uncompressed is handed over where it lies: registering
// its path would read a copy onto the heap, and drawing with it a second
// one, megabytes the running app would keep for good.
int addFont(const QString &path)
{
    // The byte array made here does not own or copy its bytes, so they must outlive the font. Data
    // compiled into the program does, even after this local QResource is gone. Compressed
    // resources and ordinary files take the path route, since their raw bytes are not directly
    // usable here.
    const QResource resource(path);
    if (path.startsWith(u':') && resource.isValid() &&
        resource.compressionAlgorithm() == QResource::NoCompression && resource.data())
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size()));
    return QFontDatabase::addApplicationFont(path);
}

} // namespace

QStringList FontRegistry::registerFontsIn(const QString &root)
{
    const QStringList filter{QStringLiteral("*.ttf")};
    QStringList candidates;
    for (const QString &folder : {root, root + QStringLiteral("/fonts")}) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        // Sorting by name makes the registration order the same on each run.
        for (const QString &name : dir.entryList(filter, QDir::Files, QDir::Name))
            candidates << dir.filePath(name);
    }

    QSet<QString> seen;
    QStringList registered;
    for (const QString &path : candidates) {
        const QString name = QFileInfo(path).fileName();
        if (seen.contains(name))
            continue;
        // The name is marked before registration is tried, so if Qt refuses the top-level copy,
        // one of the same name in the fonts folder is not tried either.
        seen.insert(name);
        if (addFont(path) < 0) {
            qCWarning(lcDesign).noquote()
                << QStringLiteral("fonts: could not register %1 - text falls back to a system face")
                       .arg(path);
            continue;
        }
        registered << path;
    }
    return registered;
}

void FontRegistry::ensureRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Leaving early still completes the once flag, so missing resources are not looked for
        // again.
        if (!DesignResources::available())
            return;
        const QStringList registered = registerFontsIn(DesignResources::root());
        for (FontFace face : {FontFace::gaeguBold, FontFace::nunitoBold, FontFace::nunitoSemiBold,
                              FontFace::nunitoRegular, FontFace::jetBrainsMonoSemiBold}) {
            const QString file = postScriptName(face) + QStringLiteral(".ttf");
            // Paths are compared by their ending because a face may come from either folder.
            const bool found = std::any_of(registered.cbegin(), registered.cend(),
                                           [&](const QString &path) { return path.endsWith(file); });
            if (!found)
                qCWarning(lcDesign).noquote()
                    << QStringLiteral("fonts: missing bundled face %1 - text falls back to a system face")
                           .arg(postScriptName(face));
        }
    });
}

} // namespace quillet
