#pragma once

#include "font_registry.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

// The type tokens. Sizes are in points (device-independent pixels) and fixed:
// they do not follow the desktop's font-size setting. Every token that names a
// bundled face registers the bundled fonts first.
namespace quillet::DS {

// Display text, glass-button labels: Gaegu Bold whatever the weight.
QFont display(double size, QFont::Weight weight = QFont::Normal);
// Body text: Nunito Bold, SemiBold or Regular by weight.
QFont body(double size, QFont::Weight weight = QFont::Normal);
// Small labels: Nunito Bold.
QFont label(double size);
// Figures (countdowns, the unsent count, pairing-code digits): Gaegu Bold.
QFont digits(double size);
// Note text: Gaegu Bold whatever the weight.
QFont note(double size, QFont::Weight weight = QFont::Normal);
// Date stamps on photos: JetBrains Mono SemiBold (every figure one advance).
QFont dateStamp(double size);

// The face `body` uses for a weight: bold, extra bold and black give Bold;
// demibold and medium give SemiBold; every other value (including one between
// the standard weights) gives Regular.
FontFace bodyFace(QFont::Weight weight);

// A font for one bundled face at a size in points.
QFont fontFor(FontFace face, double size);

// The small upper-case label used across the editor and the pages: Nunito
// Bold, upper case, letter-spaced 0.16 × size, in taupe.
struct DesignLabel {
    QFont font;
    QColor color;

    static DesignLabel at(double size = 11);
    // Draws `text` with its baseline starting at `baseline`.
    void draw(QPainter &painter, const QPointF &baseline, const QString &text) const;
};

} // namespace quillet::DS
