#pragma once

#include "paper.h"
#include "rgba.h"

#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <QStringView>

namespace quillet {

QColor toQColor(const Rgba &colour);
Rgba toRgba(const QColor &colour);

// The perceptual (Oklab) mix for colours that are already QColor.
QColor mixPerceptual(const QColor &from, const QColor &to, double fraction);

// A paper's fold shading laid across `rect`, top-left to bottom-right.
QLinearGradient foldGradient(QStringView paperId, const QRectF &rect);

} // namespace quillet
