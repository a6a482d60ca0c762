#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace quillet {

// The bundled faces. Qt cannot pick a face by PostScript name, so each one
// is asked for by family and weight, which resolves to exactly that file.
enum class FontFace { gaeguBold, nunitoBold, nunitoSemiBold, nunitoRegular, jetBrainsMonoSemiBold };

QString postScriptName(FontFace face);
QString familyName(FontFace face);
QFont::Weight fontWeight(FontFace face);

class FontRegistry {
public:
    // Registers the bundled fonts with Qt the first time it is called; later
    // calls do nothing. Thread-safe.
    static void ensureRegistered();

    // Registers every ".ttf" at the top of `root`, then in its "fonts" folder;
    // a file name seen before is skipped (the top-level copy wins) and a file
    // Qt refuses is logged and skipped. Returns the paths registered, in order.
    static QStringList registerFontsIn(const QString &root);
};

} // namespace quillet
