#include "paper.h"

#include "oklab.h"

namespace quillet::Paper {

namespace {

constexpr std::uint32_t blushHex = 0xf4bfcb;

std::uint32_t hexValue(QStringView id)
{
    for (const auto &[key, value] : paperHex) {
        if (id == key)
            return value;
    }
    return blushHex;
}

} // namespace

Rgba color(QStringView id)
{
    return Rgba::fromHex(hexValue(id));
}

Rgba edge(QStringView id)
{
    return color(id).withAlpha(0.7);
}

QString hex(QStringView id)
{
    return QStringLiteral("#%1").arg(hexValue(id), 6, 16, QLatin1Char('0'));
}

QString next(QStringView id)
{
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (id == ids[i])
            return QString(ids[(i + 1) % ids.size()]);
    }
    return QString(ids.front());
}

FoldGradient foldGradient(QStringView id)
{
    const Rgba paper = color(id);
    return {mixPerceptual(paper, Rgba::black(), 0.16), mixPerceptual(paper, Rgba::white(), 0.10)};
}

} // namespace quillet::Paper
