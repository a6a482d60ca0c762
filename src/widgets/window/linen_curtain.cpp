#include "linen_curtain.h"

#include "core/window/window_uniforms.h"
#include "design/tokens.h"
#include "window_pixels.h"
#include "window_shaders.h"

#include <QPainter>
#include <QRegion>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quillet {

LinenCurtain::LinenCurtain(QSizeF screen, QRectF reach, std::vector<float> uniforms)
    : m_screen(screen), m_reach(reach), m_uniforms(std::move(uniforms))
{
}

Date LinenCurtain::step(Date at)
{
    return Date{std::floor(at.secondsSince1970 / stepSeconds) * stepSeconds};
}

QRectF LinenCurtain::opaqueArea() const
{
    if (m_uniforms.size() < 18)
        return {};
    const double u = m_uniforms[0];
    const double hem = m_uniforms[13];
    const double margin = 12; // a few working pixels of the cloth, smoothed
    const double inner = 0.03 * (m_reach.width());
    QRectF area = m_reach;
    area.setBottom(std::min(m_reach.bottom(), hem - 2 * u) - margin);
    if (m_uniforms[4] > 0)
        area.setRight(m_reach.right() - inner - margin);
    else
        area.setLeft(m_reach.left() + inner + margin);
    return area.isValid() ? area : QRectF();
}

QRectF LinenCurtain::clothArea() const
{
    if (m_uniforms.size() < 18)
        return m_reach;
    const double u = m_uniforms[0];
    const double hem = m_uniforms[13];
    // The hem fades out over 2u; growing the working pixels spreads it by
    // one more of them (four device pixels at the cloth's quarter scale).
    const double margin = 12;
    QRectF area = m_reach;
    area.setBottom(std::clamp(hem + 2 * u + margin, m_reach.top(), m_reach.bottom()));
    return area;
}

std::vector<float> LinenCurtain::air(Date at, bool moving) const
{
    return WindowUniforms::curtainAir(m_uniforms, at, moving);
}

namespace {

// Whether any byte of two runs of pixels lies more than `levels` apart.
bool beyond(const uchar *a, const uchar *b, int from, int to, int levels)
{
    int i = 4 * from;
    const int end = 4 * to;
#if defined(__SSE2__)
    // Sixteen bytes at a time: how far apart each pair is, less the levels
    // allowed, is left above zero only where they lie further apart.
    const __m128i allowed = _mm_set1_epi8(char(levels)), zero = _mm_setzero_si128();
    for (; i + 16 <= end; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const __m128i apart = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(apart, allowed), zero)) != 0xffff)
            return true;
    }
#endif
    for (; i < end; ++i)
        if (std::max(a[i], b[i]) - std::min(a[i], b[i]) > levels)
            return true;
    return false;
}

} // namespace

std::vector<QRectF> LinenCurtain::breathe(const WindowShaders *shaders, Date at, bool moving, qreal scale)
{
    if (!shaders) {
        m_picture = QImage();
        m_pictureAir.clear();
        return {};
    }
    std::vector<float> now = air(at, moving);
    if (!m_picture.isNull() && now == m_pictureAir && scale == m_pictureScale)
        return {};
    // Only the breathing time moved since the picture was made (a step of
    // the breath, not new light or a motion setting): most of the cloth need
    // not even be worked out again.
    bool breathOnly = !m_picture.isNull() && scale == m_pictureScale && now.size() == m_pictureAir.size();
    for (std::size_t i = 0; breathOnly && i < now.size(); ++i)
        breathOnly = i == WindowUniforms::curtainBreathSlot || now[i] == m_pictureAir[i];
    if (breathOnly && !m_madeAt.empty()) {
        std::vector<QRectF> areas = breatheInBlocks(shaders, now, scale);
        if (!m_madeAt.empty())
            return areas;
    }
    // Asked for at a quarter of the scale, the cloth's own working
    // resolution: it has no fine detail, and the one scaling happens as it
    // is drawn.
    QImage exact = shaders->curtain(m_screen, m_reach, scale / 4, now, DS::Window::linen);
    const float breath =
        now.size() > WindowUniforms::curtainBreathSlot ? now[WindowUniforms::curtainBreathSlot] : 0;
    m_pictureAir = std::move(now);
    if (!breathOnly || exact.size() != m_picture.size() ||
        exact.format() != QImage::Format_ARGB32_Premultiplied || exact.format() != m_picture.format()) {
        m_picture = std::move(exact);
        m_pictureScale = scale;
        m_sheer = sheerColumns(m_picture);
        // Every block was made at this breath.
        m_madeAt.assign(std::size_t(m_picture.height()) * std::size_t(blocksAcross()), breath);
        return {clothArea()};
    }
    // Without a bound on what a step moves, the whole cloth is worked out and
    // compared. Opaque cloth a row has moved by no more than a colour level
    // stays as shown. Where the cloth is sheer (the gathered edge, the hem)
    // what lies beneath shows through, the other curtain's cloth too, and two
    // such differences could add up: there it is always exact, a short strip
    // of its own repainted by itself. The cloth's opacity never breathes.
    m_madeAt.clear();
    std::vector<QRectF> areas;
    const int width = m_picture.width();
    const int bytes = 4 * width;
    int rowsFrom = -1, stripFrom = -1;
    std::pair<int, int> strip{width, 0};
    const auto close = [&](int y) {
        if (rowsFrom >= 0)
            if (const QRectF area = rowsArea(rowsFrom, y, scale, 0, width); !area.isEmpty())
                areas.push_back(area);
        rowsFrom = -1;
    };
    std::vector<QRectF> strips;
    const auto closeStrip = [&](int y) {
        if (stripFrom >= 0)
            if (const QRectF area = rowsArea(stripFrom, y, scale, strip.first, strip.second); !area.isEmpty())
                strips.push_back(area);
        stripFrom = -1;
        strip = {width, 0};
    };
    for (int y = 0; y <= m_picture.height(); ++y) {
        bool moved = false, sheerMoved = false;
        if (y < m_picture.height()) {
            const uchar *shown = m_picture.constScanLine(y), *fresh = exact.constScanLine(y);
            const auto [lo, hi] = m_sheer[std::size_t(y)];
            sheerMoved = lo < hi && beyond(shown, fresh, lo, hi, 0);
            moved = beyond(shown, fresh, 0, lo, 1) || beyond(shown, fresh, hi, width, 1);
            if (moved)
                std::memcpy(m_picture.scanLine(y), fresh, std::size_t(bytes));
            else if (sheerMoved)
                std::memcpy(m_picture.scanLine(y) + 4 * lo, fresh + 4 * lo, std::size_t(4 * (hi - lo)));
        }
        if (moved && rowsFrom < 0)
            rowsFrom = y;
        if (!moved)
            close(y);
        if (sheerMoved && !moved) {
            if (stripFrom < 0)
                stripFrom = y;
            const auto [lo, hi] = m_sheer[std::size_t(y)];
            strip = {std::min(strip.first, lo), std::max(strip.second, hi)};
        } else {
            closeStrip(y);
        }
    }
    return joined(std::move(areas), strips, scale);
}

int LinenCurtain::blocksAcross() const
{
    return (m_picture.width() + blockWidth - 1) / blockWidth;
}

std::vector<QRectF> LinenCurtain::breatheInBlocks(const WindowShaders *shaders, std::vector<float> &now,
                                                  qreal scale)
{
    // How far each row may have moved since each block of it was made: the
    // blocks were made at a few breathing times, each asked about once.
    const int height = m_picture.height(), width = m_picture.width(), across = blocksAcross();
    std::vector<std::pair<float, std::vector<float>>> drifts;
    const auto driftOf = [&](float breath) -> const std::vector<float> & {
        for (const auto &[made, drift] : drifts)
            if (made == breath)
                return drift;
        std::vector<float> from = now;
        from[WindowUniforms::curtainBreathSlot] = breath;
        drifts.emplace_back(
            breath, shaders->curtainDrift(m_screen, m_reach, scale / 4, from, now, DS::Window::linen));
        return drifts.back().second;
    };
    // A block whose pixels cannot have moved a whole colour level is as near
    // the exact cloth as rounding allows (its pixels lie within a level of
    // it) and is not worked out at all. The rest is, and the sheer columns of
    // every row, which stay exact (see breathe()).
    constexpr float withinALevel = 0.99f;
    std::vector<char> wanted(m_madeAt.size(), 0);
    std::vector<QRect> parts;
    for (int y = 0; y < height; ++y) {
        int runFrom = -1;
        for (int b = 0; b <= across; ++b) {
            bool want = false;
            if (b < across) {
                const std::vector<float> &drift = driftOf(m_madeAt[std::size_t(y) * across + b]);
                if (drift.size() != std::size_t(height)) {
                    m_madeAt.clear(); // no bound: worked out whole
                    return {};
                }
                want = drift[std::size_t(y)] > withinALevel;
                wanted[std::size_t(y) * across + b] = want;
            }
            if (want && runFrom < 0)
                runFrom = b;
            if (!want && runFrom >= 0) {
                parts.emplace_back(runFrom * blockWidth, y,
                                   std::min(width, b * blockWidth) - runFrom * blockWidth, 1);
                runFrom = -1;
            }
        }
        if (const auto [lo, hi] = m_sheer[std::size_t(y)]; lo < hi)
            parts.emplace_back(lo, y, hi - lo, 1);
    }
    m_pictureAir = now;
    if (parts.empty())
        return {};
    if (m_fresh.size() != m_picture.size() || m_fresh.format() != m_picture.format())
        m_fresh = QImage(m_picture.size(), m_picture.format());
    shaders->curtainParts(m_fresh, m_screen, m_reach, scale / 4, now, DS::Window::linen, parts);
    if (m_fresh.size() != m_picture.size() || m_fresh.format() != m_picture.format()) {
        m_madeAt.clear();
        return {};
    }

    // Opaque pixels of a block worked out again are shown anew when any of
    // them lies more than a level from what is shown; sheer ones whenever
    // they differ at all.
    const float breath = now[WindowUniforms::curtainBreathSlot];
    std::vector<char> moved(m_madeAt.size(), 0);
    std::vector<std::pair<int, int>> sheerMoved(std::size_t(height), {width, 0});
    for (int y = 0; y < height; ++y) {
        const uchar *fresh = m_fresh.constScanLine(y);
        uchar *shown = m_picture.scanLine(y);
        const auto [lo, hi] = m_sheer[std::size_t(y)];
        for (int b = 0; b < across; ++b) {
            const std::size_t at = std::size_t(y) * across + b;
            if (!wanted[at])
                continue;
            const int left = b * blockWidth, right = std::min(width, left + blockWidth);
            // The block's opaque columns: those short of the sheer span and past it.
            const int a1 = left, a2 = std::clamp(lo, left, right), b1 = std::clamp(hi, left, right),
                      b2 = right;
            if (beyond(shown, fresh, a1, a2, 1) || beyond(shown, fresh, b1, b2, 1)) {
                std::memcpy(shown + 4 * a1, fresh + 4 * a1, std::size_t(4 * (a2 - a1)));
                std::memcpy(shown + 4 * b1, fresh + 4 * b1, std::size_t(4 * (b2 - b1)));
                m_madeAt[at] = breath;
                moved[at] = 1;
            }
        }
        if (lo < hi && beyond(shown, fresh, lo, hi, 0)) {
            std::memcpy(shown + 4 * lo, fresh + 4 * lo, std::size_t(4 * (hi - lo)));
            sheerMoved[std::size_t(y)] = {lo, hi};
        }
    }

    // Down each column of blocks, the runs of rows that moved (the pleats
    // run down the cloth, and so do the parts a step moves); the sheer strips
    // as runs of rows of their own.
    std::vector<QRectF> areas;
    for (int b = 0; b < across; ++b) {
        const int left = b * blockWidth, right = std::min(width, left + blockWidth);
        int from = -1;
        for (int y = 0; y <= height; ++y) {
            const bool on = y < height && moved[std::size_t(y) * across + b];
            if (on && from < 0)
                from = y;
            if (!on && from >= 0) {
                if (const QRectF area = rowsArea(from, y, scale, left, right); !area.isEmpty())
                    areas.push_back(area);
                from = -1;
            }
        }
    }
    std::vector<QRectF> strips;
    int stripFrom = -1;
    std::pair<int, int> strip{width, 0};
    for (int y = 0; y <= height; ++y) {
        const bool on = y < height && sheerMoved[std::size_t(y)].first < sheerMoved[std::size_t(y)].second;
        if (on) {
            if (stripFrom < 0)
                stripFrom = y;
            strip = {std::min(strip.first, sheerMoved[std::size_t(y)].first),
                     std::max(strip.second, sheerMoved[std::size_t(y)].second)};
        } else if (stripFrom >= 0) {
            if (const QRectF area = rowsArea(stripFrom, y, scale, strip.first, strip.second); !area.isEmpty())
                strips.push_back(area);
            stripFrom = -1;
            strip = {width, 0};
        }
    }
    return joined(std::move(areas), strips, scale);
}

std::vector<QRectF> LinenCurtain::joined(std::vector<QRectF> areas, const std::vector<QRectF> &strips,
                                         qreal scale) const
{
    // Each area is a pass of its own over everything painted there: areas
    // of the same columns a few rows apart are painted as one, and the sheer
    // strips as one.
    std::sort(areas.begin(), areas.end(), [](const QRectF &a, const QRectF &b) {
        return a.left() != b.left() ? a.left() < b.left() : a.top() < b.top();
    });
    std::vector<QRectF> joined;
    const double gap = 16 / scale;
    for (const QRectF &area : areas) {
        if (!joined.empty() && area.left() == joined.back().left() && area.right() == joined.back().right() &&
            area.top() <= joined.back().bottom() + gap)
            joined.back() = joined.back().united(area);
        else
            joined.push_back(area);
    }
    // The narrow strips by the gathered edge as one; the hem, sheer all
    // across, on its own.
    QRectF strip;
    for (const QRectF &area : strips) {
        if (area.width() < m_reach.width() / 2)
            strip = strip.united(area);
        else
            joined.push_back(area);
    }
    if (!strip.isEmpty())
        joined.push_back(strip);
    return joined;
}

std::vector<std::pair<int, int>> LinenCurtain::sheerColumns(const QImage &picture)
{
    // Per row, the columns [lo, hi) whose grown pixels mix in a pixel that is
    // not fully opaque: those pixels, a column either side and the rows either
    // side (growing mixes each pixel with its neighbours).
    const int width = picture.width(), height = picture.height();
    std::vector<std::pair<int, int>> own(std::size_t(height), {width, 0});
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (qAlpha(line[x]) != 255) {
                own[std::size_t(y)].first = std::min(own[std::size_t(y)].first, std::max(0, x - 1));
                own[std::size_t(y)].second = std::max(own[std::size_t(y)].second, std::min(width, x + 2));
            }
    }
    std::vector<std::pair<int, int>> sheer(std::size_t(height), {width, 0});
    for (int y = 0; y < height; ++y)
        for (int near = std::max(0, y - 1); near <= std::min(height - 1, y + 1); ++near) {
            sheer[std::size_t(y)].first = std::min(sheer[std::size_t(y)].first, own[std::size_t(near)].first);
            sheer[std::size_t(y)].second =
                std::max(sheer[std::size_t(y)].second, own[std::size_t(near)].second);
        }
    for (auto &[lo, hi] : sheer)
        if (lo >= hi)
            lo = hi = 0;
    return sheer;
}

QRectF LinenCurtain::rowsArea(int from, int to, qreal scale, int left, int right) const
{
    // Growing mixes each pixel with its neighbours: a pixel reaches two grown
    // pixels into each neighbour's four. The picture's corner lies on a whole
    // device pixel, as it is drawn.
    const QPointF corner(std::round(m_reach.left() * scale) / scale,
                         std::round(m_reach.top() * scale) / scale);
    const QRectF part(corner.x() + (4 * left - 2) / scale, corner.y() + (4 * from - 2) / scale,
                      (4 * (right - left) + 4) / scale, (4 * (to - from) + 4) / scale);
    return part.intersected(clothArea());
}

const QImage &LinenCurtain::picture(const WindowShaders *shaders, Date at, bool moving, qreal scale)
{
    breathe(shaders, at, moving, scale);
    return m_picture;
}

void LinenCurtain::paint(QPainter &painter, const WindowShaders *shaders, Date at, bool moving, qreal scale,
                         const QRegion &area)
{
    const QImage &cloth = picture(shaders, at, moving, scale);
    if (cloth.isNull() || cloth.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    // The cloth is grown to the device's pixels a band of rows at a time.
    // Where it is opaque it is grown straight into the picture the painter
    // paints on when it can be, else copied from the band while it is still
    // warm in the cache: a plain copy costs far less than smoothing the whole
    // reach as it is drawn, and no picture of the whole reach is kept. The
    // hem and the gathered edge are laid over what lies beneath.
    const QRectF device(m_reach.topLeft() * scale, m_reach.size() * scale);
    const QPointF corner(std::round(device.left()) / scale, std::round(device.top()) / scale);
    // Four times the working pixels may overrun the reach by a pixel or three.
    // Below the hem every row is clear: nothing there is grown or drawn.
    const double clothBottom = (clothArea().bottom() - corner.y()) * scale;
    const QRect source(
        0, 0, std::min(4 * cloth.width(), int(std::ceil(device.width()))),
        std::min({4 * cloth.height(), int(std::ceil(device.height())), int(std::ceil(clothBottom))}));
    const QRectF opaque = opaqueArea();
    const QRect solid = opaque.isEmpty() ? QRect()
                                         : QRectF((opaque.topLeft() - corner) * scale, opaque.size() * scale)
                                               .toAlignedRect()
                                               .adjusted(1, 1, -1, -1)
                                               .intersected(source);
    const WindowPixels::Screen screen = WindowPixels::screenOf(painter, scale);
    // The grown picture's pixel (0, 0) on the screen.
    const QPoint shift =
        screen.origin + QPoint(int(std::round(corner.x() * scale)), int(std::round(corner.y() * scale)));
    // The parts to paint, in the grown picture's pixels: the areas asked for,
    // else what the painter's clip reaches. Areas asked for are met with
    // where the screen may be written once, not one by one: the window
    // system's clip of a breathing step holds hundreds of small areas.
    std::vector<QRect> parts;
    bool writable = false; // the parts lie where the screen may be written
    const auto inReach = [&](const QRectF &r) {
        return QRectF((r.topLeft() - corner) * scale, r.size() * scale).toAlignedRect();
    };
    if (!area.isEmpty()) {
        for (const QRect &r : area)
            if (const QRect part = inReach(r).intersected(source); !part.isEmpty())
                parts.push_back(part);
        if (screen.bits) {
            QRegion onScreen;
            // Whole device pixels at a whole scale: still apart, still in order.
            std::vector<QRect> moved;
            moved.reserve(parts.size());
            for (const QRect &part : parts)
                moved.push_back(part.translated(shift));
            onScreen.setRects(moved.data(), int(moved.size()));
            onScreen &= screen.writable;
            parts.clear();
            for (const QRect &r : onScreen)
                parts.push_back(r.translated(-shift));
            writable = true;
        }
    } else if (const QRect wanted =
                   painter.hasClipping()
                       ? inReach(painter.clipBoundingRect()).adjusted(-1, -1, 1, 1).intersected(source)
                       : source;
               !wanted.isEmpty()) {
        parts.push_back(wanted);
    }
    constexpr int bandRows = 4; // old rows: 16 new ones
    const int height = cloth.height();
    for (const QRect &wanted : parts) {
        // Only the bands the part reaches are looked at.
        for (int first = wanted.top() / 16 * bandRows; first < height && 4 * first <= wanted.bottom();
             first += bandRows) {
            const int last = std::min(height, first + bandRows);
            const QRect band = QRect(0, 4 * first, source.width(), 4 * (last - first)).intersected(wanted);
            if (band.isEmpty())
                continue;
            const QRect copied = band.intersected(solid);
            const QRegion rest = copied == band ? QRegion() : QRegion(band) - QRegion(copied);
            const auto growOnScreen = [&](const QRect &on) {
                WindowPixels::growFourfold(cloth, on.translated(-shift),
                                           screen.bits + qsizetype(on.top()) * screen.bytesPerLine +
                                               4 * on.left(),
                                           screen.bytesPerLine);
            };
            if (screen.bits && !copied.isEmpty()) {
                if (writable)
                    growOnScreen(copied.translated(shift));
                else
                    for (const QRect &on : screen.writable &copied.translated(shift))
                        growOnScreen(on);
            }
            if (!screen.bits || !rest.isEmpty()) {
                if (m_band.width() != 4 * cloth.width() || m_band.height() != 4 * bandRows)
                    m_band = QImage(4 * cloth.width(), 4 * bandRows, QImage::Format_ARGB32_Premultiplied);
                // Only what is drawn from the band, piece by piece: the
                // pieces beside the opaque cloth (the gathered edge, the outer
                // margin) lie at the two ends of rows whose middle is grown
                // on the screen, and what lies between them is not needed.
                const auto growInBand = [&](const QRect &grown) {
                    WindowPixels::growFourfold(
                        cloth, grown,
                        m_band.bits() + qsizetype(grown.top() - 4 * first) * m_band.bytesPerLine() +
                            4 * grown.left(),
                        m_band.bytesPerLine());
                };
                if (screen.bits)
                    for (const QRect &piece : rest)
                        growInBand(piece);
                else
                    growInBand(band);
            }
            const auto draw = [&](const QRect &piece, QImage::Format format) {
                // `piece` in the reach's pixels; the band holds rows from 4 × first.
                QImage shown(m_band.constBits() + (piece.top() - 4 * first) * m_band.bytesPerLine() +
                                 4 * piece.left(),
                             piece.width(), piece.height(), m_band.bytesPerLine(), format);
                shown.setDevicePixelRatio(scale);
                painter.drawImage(corner + QPointF(piece.topLeft()) / scale, shown);
            };
            if (!screen.bits && !copied.isEmpty())
                draw(copied, QImage::Format_RGB32);
            for (const QRect &piece : rest)
                draw(piece, QImage::Format_ARGB32_Premultiplied);
        }
    }
}

} // namespace quillet
