#include "window_shaders.h"

#include "window_pixels.h"

#include "core/window/window_uniforms.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>

namespace quillet {

namespace {

constexpr double pi = std::numbers::pi;

struct Rgb {
    float r = 0, g = 0, b = 0;
    Rgb operator+(Rgb o) const { return {r + o.r, g + o.g, b + o.b}; }
    Rgb operator-(Rgb o) const { return {r - o.r, g - o.g, b - o.b}; }
    Rgb operator*(float s) const { return {r * s, g * s, b * s}; }
    Rgb operator*(Rgb o) const { return {r * o.r, g * o.g, b * o.b}; }
};

Rgb rgb(const Rgba &c)
{
    return {float(c.r), float(c.g), float(c.b)};
}
Rgb mix(Rgb a, Rgb b, float t)
{
    return a + (b - a) * t;
}
float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}
// clamp01 without a comparison: max(v, 0) = (v + |v|) / 2, and min likewise.
// Loops over rows that use it become vector code, which selects do not under
// the default floating-point rules.
inline float unitClamp(float v)
{
    v = 0.5f * (v + std::fabs(v));
    const float over = 1.0f - v;
    return 1.0f - 0.5f * (over + std::fabs(over));
}
float smooth(float e0, float e1, float x)
{
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
QColor qcolor(Rgb c, float alpha = 1)
{
    return QColor::fromRgbF(clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(alpha));
}

// A repeatable pseudo-random value in [0, 1) for integer coordinates and a seed.
float hash(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xffffff) / float(0x1000000);
}

// Smooth value noise and a few octaves of it.
float noise(float x, float y, std::uint32_t seed)
{
    const int xi = static_cast<int>(std::floor(x));
    const int yi = static_cast<int>(std::floor(y));
    const float fx = x - xi, fy = y - yi;
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = hash(xi, yi, seed), b = hash(xi + 1, yi, seed);
    const float c = hash(xi, yi + 1, seed), d = hash(xi + 1, yi + 1, seed);
    return a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy;
}

float fbm(float x, float y, std::uint32_t seed)
{
    float sum = 0, amplitude = 0.5f;
    for (int octave = 0; octave < 4; ++octave) {
        sum += amplitude * noise(x, y, seed + octave * 101u);
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }
    return sum / 0.9375f;
}

// One member of a window's joinery: which way its wood runs, and which one it
// is (each piece of wood has its own figure).
struct WoodMember {
    bool horizontal = false;
    int id = 0;
};

// Oak's figure at a point of a member, `across` and `along` it in units: the
// growth rings as stripes along the member whose spacing wanders and which
// bend slowly down its length (by up to `bend` radians), and fine fibres
// drawn out along it. A brightness factor around 0.93.
float woodGrain(float across, float along, float bend, std::uint32_t seed)
{
    const float meander = bend * fbm(across / 30, along / 80, seed);
    const float rings = std::sin(across / 2.4f + meander + 3 * fbm(across / 9, 0.5f, seed + 3));
    const float fibres = noise(across / 0.7f, along / 22, seed + 5) - 0.5f;
    return 0.935f + 0.035f * rings + 0.07f * fibres;
}

// A soft copy of a picture: shrunk and grown again, the same on every run.
QImage softened(const QImage &image, int factor)
{
    const QSize small(std::max(1, image.width() / factor), std::max(1, image.height() / factor));
    return image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Applies `f` to every pixel of a premultiplied picture with its colour made
// straight, keeping the opacity. Large pictures are worked in bands of rows on
// the thread pool; `f` only reads what it captures, so the result is the same.
template <typename F> void eachPixel(QImage &image, F f)
{
    const int height = image.height();
    const int width = image.width();
    auto rows = [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const QRgb p = line[x];
                const int a = qAlpha(p);
                if (a == 0)
                    continue;
                const float inv = 1.0f / a;
                Rgb c{qRed(p) * inv, qGreen(p) * inv, qBlue(p) * inv};
                c = f(x, y, c);
                line[x] = qRgba(int(clamp01(c.r) * a + 0.5f), int(clamp01(c.g) * a + 0.5f),
                                int(clamp01(c.b) * a + 0.5f), a);
            }
        }
    };
    image.detach(); // scanLine must not detach from several threads at once
    (void)image.scanLine(0);
    WindowPixels::inBands(height, qint64(width) * height, rows);
}

// The finish's warmth and fade: a warmer cast and lifted shadows.
Rgb finished(Rgb c, float warmth, float fade)
{
    c.r *= 1 + 0.10f * warmth;
    c.g *= 1 + 0.02f * warmth;
    c.b *= 1 - 0.10f * warmth;
    const Rgb paper{0.96f, 0.94f, 0.90f};
    return mix(c, paper, 0.22f * fade);
}

QImage transparentImage(QSize size)
{
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// exp(−degrees / 14), the sun's glow falling off with distance, for 0 ... 80
// degrees: read from a table of tenths of a degree and interpolated, a
// hundred thousandth from the exponential and far cheaper per sky pixel.
float sunFalloff(float degrees)
{
    static const std::array<float, 802> table = [] {
        std::array<float, 802> values{};
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = std::exp(-float(i) / 10 / 14);
        return values;
    }();
    const float at = std::clamp(degrees * 10, 0.0f, 800.0f);
    const auto low = std::size_t(at);
    return table[low] + (table[low + 1] - table[low]) * (at - float(low));
}

// A row of the lens over planes of straight colour: each pixel drawn toward
// the soft picture, more toward the edges (`edge`: the column's part of the
// squared distance from the middle, `down` the row's), and warmed by the glow
// of what is bright in it. The planes never overlap (restrict), which lets the
// loop become vector code.
void focusRow(float *__restrict blue, float *__restrict green, float *__restrict red,
              const float *__restrict softBlue, const float *__restrict softGreen,
              const float *__restrict softRed, const float *__restrict edge, float down, float sharp,
              float halo, int width)
{
    for (int x = 0; x < width; ++x) {
        const float amount = unitClamp(sharp * (0.35f + unitClamp(0.5f * (edge[x] + down))));
        const float bright = (softBlue[x] + softGreen[x] + softRed[x]) * (1.0f / 3) - 0.7f;
        const float glow = 0.5f * (bright + std::fabs(bright)) * (1.0f / 0.3f) * halo;
        blue[x] += (softBlue[x] - blue[x]) * amount + 0.38f * glow;
        green[x] += (softGreen[x] - green[x]) * amount + 0.55f * glow;
        red[x] += (softRed[x] - red[x]) * amount + glow;
    }
}

// How the hour lights the city and how the air hazes it with distance.
struct CityLight {
    Rgb light;       // multiplies the photo's colour
    Rgb haze;        // what distance fades it toward
    float thickness; // how much haze one whole unit of distance brings
};

// Lays the pane's share of the city photo over the sky in `out`: each pixel
// sampled as a smooth scaling samples it, lit, mixed toward the haze by its
// distance from the depth picture (nearest pixel), and laid over the sky.
void layCity(QImage &out, const QImage &color, const QImage &depth, float shareX, float shareY,
             const CityLight &city)
{
    const int W = out.width(), H = out.height();
    const QImage photo = color.format() == QImage::Format_ARGB32_Premultiplied
                             ? color
                             : color.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double left = (1 - shareX) / 2 * photo.width(), top = (1 - shareY) / 2 * photo.height();
    const double across = shareX * photo.width(), down = shareY * photo.height();
    // Pixel for pixel when the share is the pane's size and sits on whole pixels.
    const bool exact = across == W && down == H && left == std::floor(left) && top == std::floor(top);
    const std::vector<WindowPixels::Tap> columns = WindowPixels::taps(W, left, across, photo.width());
    const std::vector<WindowPixels::Tap> rows = WindowPixels::taps(H, top, down, photo.height());

    // The depth picture: straight red is the distance, 0 near to 1 far.
    QImage distance;
    QRect depthRect;
    if (depth.width() > 1 || depth.height() > 1) {
        distance = depth.format() == QImage::Format_ARGB32 || depth.format() == QImage::Format_RGB32 ||
                           depth.format() == QImage::Format_ARGB32_Premultiplied
                       ? depth
                       : depth.convertToFormat(QImage::Format_ARGB32);
        depthRect = QRectF((1 - shareX) / 2 * depth.width(), (1 - shareY) / 2 * depth.height(),
                           shareX * depth.width(), shareY * depth.height())
                        .toAlignedRect()
                        .intersected(distance.rect());
        if (depthRect.isEmpty())
            distance = QImage();
    }
    const bool premultipliedDepth = distance.format() == QImage::Format_ARGB32_Premultiplied;
    std::vector<int> depthColumns(static_cast<std::size_t>(W)), depthRows(static_cast<std::size_t>(H));
    for (int x = 0; x < W && !distance.isNull(); ++x)
        depthColumns[std::size_t(x)] =
            depthRect.left() + std::min(depthRect.width() - 1, int((x + 0.5) * depthRect.width() / W));
    for (int y = 0; y < H && !distance.isNull(); ++y)
        depthRows[std::size_t(y)] =
            depthRect.top() + std::min(depthRect.height() - 1, int((y + 0.5) * depthRect.height() / H));

    uchar *bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const float light[3] = {city.light.b, city.light.g, city.light.r};
    const float haze[3] = {city.haze.b, city.haze.g, city.haze.r};
    WindowPixels::inBands(H, qint64(W) * H, [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            auto *line = reinterpret_cast<std::uint8_t *>(bits + y * stride);
            const WindowPixels::Tap row = rows[std::size_t(y)];
            const std::uint8_t *upper = photo.constScanLine(row.low);
            const std::uint8_t *lower = photo.constScanLine(row.high);
            const std::uint8_t *far =
                distance.isNull() ? nullptr : distance.constScanLine(depthRows[std::size_t(y)]);
            for (int x = 0; x < W; ++x) {
                float c[4];
                if (exact) {
                    const std::uint8_t *q = upper + 4 * (x + int(left));
                    for (int k = 0; k < 4; ++k)
                        c[k] = q[k];
                } else {
                    const WindowPixels::Tap column = columns[std::size_t(x)];
                    const std::uint8_t *a = upper + 4 * column.low, *b = upper + 4 * column.high;
                    const std::uint8_t *d = lower + 4 * column.low, *e = lower + 4 * column.high;
                    for (int k = 0; k < 4; ++k) {
                        const float above = a[k] + (b[k] - a[k]) * column.t;
                        const float below = d[k] + (e[k] - d[k]) * column.t;
                        c[k] = above + (below - above) * row.t;
                    }
                }
                const float alpha = c[3];
                if (alpha < 0.5f)
                    continue;
                float distanceShare = 0.6f;
                if (far) {
                    const std::uint8_t *q = far + 4 * depthColumns[std::size_t(x)];
                    distanceShare = premultipliedDepth ? (q[3] ? std::min(1.0f, float(q[2]) / q[3]) : 0.0f)
                                                       : q[2] / 255.0f;
                }
                const float hazed = clamp01(distanceShare * city.thickness);
                const float keep = 1 - alpha / 255.0f;
                std::uint8_t *o = line + 4 * x;
                for (int k = 0; k < 3; ++k) {
                    // Straight colour lit and hazed, times the opacity: no division needed.
                    const float lit =
                        std::clamp(c[k] * light[k] * (1 - hazed) + haze[k] * hazed * alpha, 0.0f, alpha);
                    o[k] = std::uint8_t(std::min(255.0f, lit + o[k] * keep + 0.5f));
                }
                o[3] = std::uint8_t(std::min(255.0f, alpha + o[3] * keep + 0.5f));
            }
        }
    });
}

QSize pixelsFor(QSizeF size, qreal scale)
{
    return QSize(std::max(1, int(std::ceil(size.width() * scale))),
                 std::max(1, int(std::ceil(size.height() * scale))));
}

// A raised member: its face, a light edge above and to the left, a shaded one below and right.
void drawMember(QPainter &p, const QRectF &r, Rgb paint, Rgb shade, Rgb light, double edge)
{
    p.fillRect(r, qcolor(paint));
    if (r.width() <= 2 * edge || r.height() <= 2 * edge)
        return;
    p.fillRect(QRectF(r.left(), r.top(), r.width(), edge), qcolor(mix(paint, light, 0.45f)));
    p.fillRect(QRectF(r.left(), r.top(), edge, r.height()), qcolor(mix(paint, light, 0.30f)));
    p.fillRect(QRectF(r.left(), r.bottom() - edge, r.width(), edge), qcolor(mix(paint, shade, 0.55f)));
    p.fillRect(QRectF(r.right() - edge, r.top(), edge, r.height()), qcolor(mix(paint, shade, 0.40f)));
}

QPainterPath heartPath(QPointF centre, double size)
{
    QPainterPath path;
    const double s = size;
    path.moveTo(centre.x(), centre.y() + 0.35 * s);
    path.cubicTo(centre.x() - 0.55 * s, centre.y() - 0.05 * s, centre.x() - 0.3 * s, centre.y() - 0.55 * s,
                 centre.x(), centre.y() - 0.2 * s);
    path.cubicTo(centre.x() + 0.3 * s, centre.y() - 0.55 * s, centre.x() + 0.55 * s, centre.y() - 0.05 * s,
                 centre.x(), centre.y() + 0.35 * s);
    return path;
}

// The curtain's pleats at rest over its working pixels.
struct PleatKey {
    int width = 0;
    int height = 0;
    float top = 0;
    float origin = 0;
    float work = 0;
    float unit = 0;
    float phase = 0;
    bool operator==(const PleatKey &) const = default;
};
struct PleatTable {
    std::vector<float> sine;
    std::vector<float> cosine;
};

std::shared_ptr<const PleatTable> pleatTable(const PleatKey &key)
{
    // A few recent geometries (two curtains, a resize) kept across calls.
    static std::mutex mutex;
    static std::vector<std::pair<PleatKey, std::shared_ptr<const PleatTable>>> recent;
    {
        const std::lock_guard lock(mutex);
        for (const auto &[k, table] : recent)
            if (k == key)
                return table;
    }
    auto table = std::make_shared<PleatTable>();
    const std::size_t n = std::size_t(key.width) * std::size_t(key.height);
    table->sine.resize(n);
    table->cosine.resize(n);
    for (int py = 0; py < key.height; ++py) {
        const float y = float(key.top + (py + 0.5) / key.work);
        const float wave = 0.8f * std::sin(y / (210 * key.unit) + key.phase);
        for (int px = 0; px < key.width; ++px) {
            const float x = key.origin + float((px + 0.5) / key.work);
            const float rest = x / (17 * key.unit) + key.phase + wave;
            const std::size_t at = std::size_t(py) * std::size_t(key.width) + std::size_t(px);
            table->sine[at] = std::sin(rest);
            table->cosine[at] = std::cos(rest);
        }
    }
    const std::lock_guard lock(mutex);
    recent.emplace_back(key, table);
    if (recent.size() > 4)
        recent.erase(recent.begin());
    return table;
}

// What the still layers of a glass picture were made from.
struct GlassKey {
    qint64 picture = 0;
    QSize size;
    float mist = 0;
    float frost = 0;
    bool heart = false;
    float heartX = 0;
    std::uint32_t seed = 0;
    float unit = 0;
    int drops = 0;
    bool operator==(const GlassKey &) const = default;
};

std::mutex glassMutex;
std::vector<std::pair<GlassKey, QImage>> glassRecent;

std::optional<QImage> stillGlass(const GlassKey &key)
{
    const std::lock_guard lock(glassMutex);
    for (const auto &[k, image] : glassRecent)
        if (k == key)
            return image;
    return std::nullopt;
}

void keepStillGlass(const GlassKey &key, const QImage &image)
{
    const std::lock_guard lock(glassMutex);
    glassRecent.emplace_back(key, image);
    // Two panes, each with a picture on its way out.
    if (glassRecent.size() > 4)
        glassRecent.erase(glassRecent.begin());
}

// The glass of one pane at one time: what is still on it and what moves.
class Glass {
public:
    Glass(QSize size, const std::vector<float> &A)
        : w(float(size.width())), h(float(size.height())), time(A[2]), rain(A[3]), snow(A[4]), frost(A[5]),
          mist(A[6]), wind(A[7]), unit(std::max(0.3f, A[9]) * (w / std::max(1.0f, A[0]))),
          heart(A[10] > 0.5f), heartX(A[11]),
          seed(static_cast<std::uint32_t>(std::lround(std::abs(A[8]) * 1000))),
          // Raindrops: most sit still on the glass, a few run down it.
          drops(rain > 0.001f ? int(rain * 140 * (w * h) / (900.0f * 900.0f) * 4) + 1 : 0),
          flakes(snow > 0.001f ? int(snow * 260 * (w * h) / (900.0f * 900.0f) * 2) + 1 : 0)
    {
    }

    GlassKey key(qint64 picture) const
    {
        return GlassKey{picture, QSize(int(w), int(h)), mist, frost, heart, heartX, seed, unit, drops};
    }

    // Mist, the heart, frost and the drops that sit still, over `out`.
    void drawStill(QImage &out) const
    {
        const QImage sharp = out;
        const QPointF heartCentre(heartX * w, 0.32 * h);
        const QPainterPath heartShape = heartPath(heartCentre, 0.11 * h);
        if (mist > 0.001f) {
            const QImage soft = softened(out, 12);
            QPainter p(&out);
            p.setOpacity(std::min(1.0f, mist * 0.85f));
            p.drawImage(0, 0, soft);
            p.fillRect(out.rect(), QColor::fromRgbF(0.93, 0.94, 0.95, 0.35 * mist));
            if (heart) {
                // A heart drawn with a finger on the misted glass shows the view clear.
                p.setOpacity(1);
                p.setClipPath(heartShape);
                p.drawImage(0, 0, sharp);
            }
        } else if (heart) {
            QPainter p(&out);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22), std::max(1.0f, 1.6f * unit)));
            p.drawPath(heartShape);
        }
        if (frost > 0.001f) {
            // Frost grows in from the edges: its inner rim wanders in soft
            // scallops; under it the view is hazed, and fine feathered
            // crystals, slanting two ways, catch the light.
            const float reach = 0.28f * std::min(w, h);
            const QImage hazy = softened(out, 6);
            const float cell = 2.4f * unit;
            eachPixel(out, [&](int x, int y, Rgb c) {
                const float edge = std::min({float(x), float(y), w - 1 - x, h - 1 - y}) / reach;
                if (edge > 1.45f)
                    return c;
                const float fx = float(x) / (38 * unit), fy = float(y) / (38 * unit);
                const float wander = fbm(0.8f * fx + 0.6f * fy, 0.8f * fy - 0.6f * fx, seed + 17) - 0.5f;
                const float cover = frost * (1 - smooth(0.0f, 1.0f, edge + 0.8f * wander));
                if (cover <= 0.002f)
                    return c;
                const float r1 = 1 - std::abs(2 * noise((0.87f * x + 0.5f * y) / cell,
                                                        (0.87f * y - 0.5f * x) / (5 * cell), seed + 29) -
                                              1);
                const float r2 = 1 - std::abs(2 * noise((0.64f * x - 0.77f * y) / cell,
                                                        (0.77f * x + 0.64f * y) / (5 * cell), seed + 31) -
                                              1);
                const float feathers = std::pow(std::max(r1, r2), 6.0f);
                const QRgb p = hazy.pixel(x, y);
                const float a = std::max(1, qAlpha(p));
                const Rgb haze{qRed(p) / a, qGreen(p) / a, qBlue(p) / a};
                const Rgb frosted = mix(haze, Rgb{0.91f, 0.94f, 0.98f}, 0.55f + 0.3f * feathers);
                return mix(c, frosted, clamp01(cover));
            });
        }
        if (drops > 0) {
            QPainter p(&out);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            for (int i = 0; i < drops; ++i)
                if (!runs(i))
                    drawDrop(p, i);
        }
    }

    // The running drops, the falling flakes and the snow on the sill, each
    // drop and flake only where `wanted` takes its box.
    template <typename Wanted> void drawMoving(QPainter &p, Wanted wanted) const
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        if (rain > 0.001f)
            for (int i = 0; i < drops; ++i)
                if (runs(i) && wanted(dropBox(i)))
                    drawDrop(p, i);
        if (snow > 0.001f) {
            for (int i = 0; i < flakes; ++i) {
                const Flake f = flake(i);
                if (!wanted(f.box()))
                    continue;
                p.setBrush(QColor::fromRgbF(1, 1, 1, 0.55 + 0.4 * f.rr));
                p.drawEllipse(f.centre, f.radius, f.radius);
            }
            // Snow gathers on the sill.
            QLinearGradient sill(0, h, 0, h - 0.07 * h * snow);
            sill.setColorAt(0, QColor::fromRgbF(0.97, 0.98, 1, 0.9));
            sill.setColorAt(1, QColor::fromRgbF(0.97, 0.98, 1, 0));
            p.fillRect(sillArea(), sill);
        }
    }

    // Where the snow on the sill lies over everything else.
    QRectF sillArea() const
    {
        return snow > 0.001f ? QRectF(0, h - 0.07 * h * snow, w, 0.07 * h * snow) : QRectF();
    }

    // Where every drop and flake that moves lies, as boxes.
    template <typename Take> void eachMovingBox(Take take) const
    {
        if (rain > 0.001f)
            for (int i = 0; i < drops; ++i)
                if (runs(i))
                    take(dropBox(i));
        if (snow > 0.001f)
            for (int i = 0; i < flakes; ++i)
                take(flake(i).box());
    }

private:
    struct Drop {
        QPointF centre;
        float radius = 0;
    };
    struct Flake {
        QPointF centre;
        float radius = 0;
        float rr = 0;
        QRectF box() const
        {
            return QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
        }
    };

    bool runs(int i) const { return hash(i, 4, seed) > 0.7f; }
    Drop drop(int i) const
    {
        const float rx = hash(i, 1, seed), ry = hash(i, 2, seed), rr = hash(i, 3, seed),
                    rv = hash(i, 4, seed);
        const float radius = (1.5f + 3.5f * rr) * unit;
        const float fall = rv > 0.7f ? (rv - 0.7f) * 30 * unit * time : 0;
        const float x = std::fmod(rx * w + wind * fall * 0.3f + w * 4, w);
        const float y = std::fmod(ry * h + fall, h);
        return {QPointF(x, y), radius};
    }
    QRectF dropBox(int i) const
    {
        const Drop d = drop(i);
        return QRectF(d.centre - QPointF(d.radius, 1.1 * d.radius), QSizeF(2 * d.radius, 2.2 * d.radius));
    }
    void drawDrop(QPainter &painter, int i) const
    {
        const Drop d = drop(i);
        const float x = float(d.centre.x()), y = float(d.centre.y()), radius = d.radius;
        QRadialGradient gradient(QPointF(x - 0.3 * radius, y - 0.35 * radius), radius * 1.2);
        gradient.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.55));
        gradient.setColorAt(0.35, QColor::fromRgbF(1, 1, 1, 0.08));
        gradient.setColorAt(0.85, QColor::fromRgbF(0.1, 0.12, 0.16, 0.22));
        gradient.setColorAt(1, QColor::fromRgbF(0.1, 0.12, 0.16, 0));
        painter.setBrush(gradient);
        painter.drawEllipse(d.centre, radius, radius * 1.1);
    }
    Flake flake(int i) const
    {
        const float rx = hash(i, 5, seed), ry = hash(i, 6, seed), rr = hash(i, 7, seed);
        const float speed = (8 + 14 * rr) * unit;
        const float y = std::fmod(ry * h + speed * time, h);
        const float x =
            std::fmod(rx * w + wind * speed * time * 0.6f + 3 * unit * std::sin(time * 0.7f + i) + w * 8, w);
        return {QPointF(x, y), float((0.8 + 1.6 * rr) * unit), rr};
    }

    float w, h, time, rain, snow, frost, mist, wind, unit;
    bool heart;
    float heartX;
    std::uint32_t seed;
    int drops, flakes;
};

} // namespace

const CpuWindowShaders &CpuWindowShaders::shared()
{
    static const CpuWindowShaders shaders;
    return shaders;
}

QImage CpuWindowShaders::frame(QSizeF size, qreal scale, const std::vector<float> &U,
                               const std::array<Rgba, 5> &palette) const
{
    QImage image = transparentImage(pixelsFor(size, scale));
    if (U.size() < 43)
        return image;
    const double u = U[0];
    const QRectF glass[2] = {QRectF(QPointF(U[1], U[2]), QPointF(U[3], U[4])),
                             QRectF(QPointF(U[5], U[6]), QPointF(U[7], U[8]))};
    const QRectF sash[2] = {QRectF(QPointF(U[9], U[10]), QPointF(U[11], U[12])),
                            QRectF(QPointF(U[13], U[14]), QPointF(U[15], U[16]))};
    const double bar = U[17], ovolo = U[25], bead = U[26], gap = U[27];
    const Rgb paint = rgb(palette[0]), shade = rgb(palette[1]), trim = rgb(palette[2]),
              glow = rgb(palette[3]), dark = rgb(palette[4]);
    const Rgb light = mix(paint, Rgb{1, 1, 1}, 0.6f);

    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        // The outer frame, with a soft shade toward its inner edge.
        p.fillRect(QRectF(QPointF(0, 0), size), qcolor(paint));
        for (const QRectF &s : sash) {
            p.fillRect(s.adjusted(-gap, -gap, gap, gap), qcolor(mix(shade, dark, 0.55f)));
            drawMember(p, s, paint, shade, light, 2.2 * u);
        }
        for (int side = 0; side < 2; ++side) {
            // The moulding around the glass: a band that turns from shade to paint.
            const QRectF &g = glass[side];
            const QRectF outer = g.adjusted(-ovolo, -ovolo, ovolo, ovolo);
            for (int k = 0; k < 6; ++k) {
                const double inset = ovolo * k / 6.0;
                p.fillRect(outer.adjusted(inset, inset, -inset, -inset),
                           qcolor(mix(paint, shade, 0.12f + 0.45f * float(k) / 6)));
            }
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(g, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            // Glazing bars across the glass.
            for (int i = 18; i <= 20; ++i) {
                if (U[i] > -1e5)
                    drawMember(p, QRectF(g.left(), U[i] - bar / 2, g.width(), bar), paint, shade, light,
                               1.6 * u);
            }
            for (int i = 21 + 2 * side; i <= 22 + 2 * side; ++i) {
                if (U[i] > -1e5)
                    drawMember(p, QRectF(U[i] - bar / 2, g.top(), bar, g.height()), paint, shade, light,
                               1.6 * u);
            }
            // The bead that holds the glass.
            QPen beadPen(qcolor(mix(shade, dark, 0.3f), 0.7f), std::max(0.5, 0.25 * bead));
            p.setPen(beadPen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(g);
        }
        // The brass fastener on the meeting stiles.
        const double cx = (sash[0].right() + sash[1].left()) / 2;
        const QRectF plate(cx - 7 * u, U[42] - 16 * u, 14 * u, 32 * u);
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(mix(trim, dark, 0.25f)));
        p.drawRoundedRect(plate.translated(0.8 * u, 1.2 * u), 3 * u, 3 * u);
        QLinearGradient brass(plate.topLeft(), plate.bottomRight());
        brass.setColorAt(0, qcolor(mix(trim, Rgb{1, 1, 1}, 0.45f)));
        brass.setColorAt(1, qcolor(mix(trim, dark, 0.2f)));
        p.setBrush(brass);
        p.drawRoundedRect(plate, 3 * u, 3 * u);
        p.setBrush(qcolor(mix(trim, dark, 0.45f)));
        p.drawEllipse(QPointF(cx, U[42]), 2.4 * u, 2.4 * u);
    }

    // Wood grain for a bare finish, then the light of the room: each pane's
    // daylight on its own half, the lamp's warm glow everywhere.
    const bool oak = U[38] > 0.5f;
    const float grain = U[37];
    // Which member of the joinery a point (in points) lies on, and which way
    // its wood runs: rails, the head, the sill and the glazing rows across;
    // stiles (which run the full height of a sash), jambs and columns upright.
    const auto memberAt = [&](double px, double py) -> WoodMember {
        for (int side = 0; side < 2; ++side) {
            const QRectF &s = sash[side];
            const QRectF &g = glass[side];
            if (!s.adjusted(-gap, -gap, gap, gap).contains(px, py))
                continue;
            const int base = 8 + 16 * side;
            if (g.contains(px, py)) {
                for (int i = 18; i <= 20; ++i)
                    if (U[i] > -1e5 && std::abs(py - U[i]) <= bar / 2)
                        return {true, base + i - 18};
                return {false, base + 3 + int(px > g.center().x())};
            }
            if (px >= g.left() && px <= g.right())
                return {true, base + 5 + int(py > g.center().y())};
            return {false, base + 7 + int(px > g.center().x())};
        }
        const double head = std::min(sash[0].top(), sash[1].top()) - gap;
        const double sill = std::max(sash[0].bottom(), sash[1].bottom()) + gap;
        if (py < head)
            return {true, 0};
        if (py > sill)
            return {true, 1};
        return {false, 2 + int(px > size.width() / 3) + int(px > size.width() * 2 / 3)};
    };
    const float lamp = U[28];
    const Rgb left{U[29], U[30], U[31]}, right{U[32], U[33], U[34]};
    const float leftDay = U[35], rightDay = U[36];
    const float warmth = U[39], fade = U[40];
    const float width = float(image.width());
    const float unitPixels = float(std::max(0.3, u) * scale);
    eachPixel(image, [&](int x, int y, Rgb c) {
        if (oak) {
            const WoodMember member = memberAt((x + 0.5) / scale, (y + 0.5) / scale);
            const float across = float(member.horizontal ? y : x) / unitPixels;
            const float along = float(member.horizontal ? x : y) / unitPixels;
            c = c * woodGrain(across, along, grain, 7u + 131u * std::uint32_t(member.id));
        }
        const float t = smooth(0.42f, 0.58f, float(x) / width);
        const Rgb day = mix(left * leftDay, right * rightDay, t);
        const Rgb lit = Rgb{0.34f, 0.33f, 0.36f} + day * 0.70f + glow * (0.55f * lamp);
        c = c * Rgb{std::min(lit.r, 1.08f), std::min(lit.g, 1.08f), std::min(lit.b, 1.08f)};
        return finished(c, warmth, fade);
    });
    image.setDevicePixelRatio(scale);
    return image;
}

namespace {

// The linen cloth over its working pixels, row by row: what does not breathe
// is made once, so that any part of it can be made again alone, with the same
// pixels as the whole.
class Cloth {
public:
    Cloth(QRectF reach, double work, QSize size, const std::vector<float> &U,
          const std::array<Rgba, 3> &linen)
        : m_size(size), m_u(U[0]), m_reachTop(reach.top()), m_top(float(reach.top())), m_work(work),
          m_hem(U[13])
    {
        const float leftEnd = U[1], rightEnd = U[2], middle = U[3], toward = U[4];
        const float lamp = U[7];
        const Rgb tint{U[8], U[9], U[10]};
        const float day = U[12], warmth = U[14], fade = U[15], phase = U[16], origin = U[17];
        m_face = rgb(linen[0]);
        m_fold = rgb(linen[1]);
        const Rgb warm = rgb(linen[2]);
        const float innerEdge = middle + toward * 48 * m_u;
        // The pleats' resting angle per pixel does not breathe: its sine and
        // cosine are kept for the cloth's geometry, so a breathing step costs
        // no sines.
        m_pleats = pleatTable(PleatKey{size.width(), size.height(), m_top, origin, float(work), m_u, phase});
        // Across the cloth each column has its own opacity and pleat depth;
        // down it each row its own hem, rod shade and breath. Everything else
        // is linear in the pleat's shade, so a row's colour is start + slope × shade.
        const int width = size.width();
        m_edgeAlphas.resize(std::size_t(width));
        m_depths.resize(std::size_t(width));
        for (int px = 0; px < width; ++px) {
            const float x = origin + float((px + 0.5) / work);
            // How far across this half, from the outer edge (0) to the inner (1).
            const float across = clamp01(toward > 0 ? (x - leftEnd) / (innerEdge - leftEnd)
                                                    : (rightEnd - x) / (rightEnd - innerEdge));
            m_edgeAlphas[std::size_t(px)] = 1 - smooth(0.985f, 1.0f, across);
            // Pleats run deeper toward the gathered inner edge.
            m_depths[std::size_t(px)] = 0.55f + 0.45f * across;
        }
        m_deepest = width > 0 ? *std::max_element(m_depths.begin(), m_depths.end()) : 0;
        const Rgb warmCast{1 + 0.10f * warmth, 1 + 0.02f * warmth, 1 - 0.10f * warmth};
        m_paper = Rgb{0.96f, 0.94f, 0.90f} * (0.22f * fade);
        // Light from behind the cloth by day, the lamp's warmth in front by night.
        m_daylight = 0.72f + 0.28f * day;
        m_lampGlow = warm * (0.18f * lamp);
        m_finish = tint * (1.0f / 0.96f) * warmCast * (1 - 0.22f * fade);
    }

    // The breath's sway at a breathing time: it swings a whole row alike.
    static float sway(const std::vector<float> &U)
    {
        return U[WindowUniforms::curtainMovingSlot] > 0.5f
                   ? 0.35f * std::sin(2 * float(pi) * U[WindowUniforms::curtainBreathSlot])
                   : 0.0f;
    }

    // Pixels [from, to) of row `py` at a sway, into `line` (the row's first
    // pixel). Built twice, the wider vectors chosen where the processor has them.
    __attribute__((target_clones("avx2", "default"))) void row(int py, float sway, QRgb *line, int from,
                                                               int to) const
    {
        const Row r = rowAt(py);
        if (r.hemAlpha <= 0) {
            std::fill(line + from, line + to, QRgb(0));
            return;
        }
        // sin(rest + swing) from the table, the pleats swaying a little with the breath.
        const float swing = sway * (0.4f + r.droop);
        const float cosSwing = std::cos(swing), sinSwing = std::sin(swing);
        const std::size_t offset = std::size_t(py) * std::size_t(m_size.width());
        const float *sine = m_pleats->sine.data() + offset;
        const float *cosine = m_pleats->cosine.data() + offset;
        const float *edges = m_edgeAlphas.data();
        const float *depth = m_depths.data();
        const Rgb start = r.start, slope = r.slope;
        const float hemAlpha = r.hemAlpha;
        for (int px = from; px < to; ++px) {
            const float pleat = sine[px] * cosSwing + cosine[px] * sinSwing;
            const float shade = unitClamp(0.5f - 0.5f * pleat * depth[px]);
            const int a = int(hemAlpha * edges[px] * 255 + 0.5f);
            const float alpha = float(a);
            const int red = int(unitClamp(start.r + slope.r * shade) * alpha + 0.5f);
            const int green = int(unitClamp(start.g + slope.g * shade) * alpha + 0.5f);
            const int blue = int(unitClamp(start.b + slope.b * shade) * alpha + 0.5f);
            line[px] = (unsigned(a) << 24) | (unsigned(red) << 16) | (unsigned(green) << 8) | unsigned(blue);
        }
    }

    // The most colour levels any pixel of row `py` moves between two sways:
    // a pixel's pleat term moves no more than its swing, its shade by half
    // that times its depth, and its colour by that times the row's slope and
    // the pixel's opacity.
    float drift(int py, float from, float to) const
    {
        const Row r = rowAt(py);
        if (r.hemAlpha <= 0)
            return 0;
        const float swing = std::abs(to - from) * (0.4f + r.droop);
        const float steepest = std::max({std::abs(r.slope.r), std::abs(r.slope.g), std::abs(r.slope.b)});
        const float opacity = std::min(255.0f, r.hemAlpha * 255 + 0.5f);
        return steepest * 0.5f * m_deepest * swing * opacity;
    }

private:
    struct Row {
        float hemAlpha = 0;
        float droop = 0;
        Rgb start, slope;
    };
    Row rowAt(int py) const
    {
        Row r;
        const float u = m_u;
        const float y = float(m_reachTop + (py + 0.5) / m_work);
        r.hemAlpha = 1 - smooth(m_hem - 2 * u, m_hem + 2 * u, y);
        r.droop = y / std::max(1.0f, m_hem);
        const float rod = 1 - smooth(6 * u, 14 * u, y - m_top);
        // mix(face, fold, 0.85 × shade), lit, shaded by the rod, tinted and finished.
        const Rgb lit = m_finish * (1 - 0.5f * rod);
        r.start = (m_face * m_daylight + m_lampGlow) * lit + m_fold * (0.4f * rod) * m_finish + m_paper;
        r.slope = (m_fold - m_face) * (0.85f * m_daylight) * lit;
        return r;
    }

    QSize m_size;
    float m_u;
    double m_reachTop;
    float m_top;
    double m_work;
    float m_hem;
    Rgb m_face, m_fold, m_paper, m_lampGlow, m_finish;
    float m_daylight = 0, m_deepest = 0;
    std::shared_ptr<const PleatTable> m_pleats;
    std::vector<float> m_edgeAlphas, m_depths;
};

// Cloth is soft: it is worked at a third of the device pixels and smoothing
// does the rest.
double clothWork(qreal scale)
{
    return std::max(0.25, scale / 3);
}

} // namespace

QImage CpuWindowShaders::curtain(QSizeF screen, QRectF reach, qreal scale, const std::vector<float> &U,
                                 const std::array<Rgba, 3> &linen) const
{
    Q_UNUSED(screen);
    const QSize full = pixelsFor(reach.size(), scale);
    if (U.size() < 18)
        return transparentImage(full);
    const double work = clothWork(scale);
    QImage small = transparentImage(pixelsFor(reach.size(), work));
    const Cloth cloth(reach, work, small.size(), U, linen);
    const float sway = Cloth::sway(U);
    for (int py = 0; py < small.height(); ++py)
        cloth.row(py, sway, reinterpret_cast<QRgb *>(small.scanLine(py)), 0, small.width());
    if (small.size() == full) {
        small.setDevicePixelRatio(scale);
        return small;
    }
    QImage image = small.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    return image;
}

std::vector<float> CpuWindowShaders::curtainDrift(QSizeF screen, QRectF reach, qreal scale,
                                                  const std::vector<float> &from,
                                                  const std::vector<float> &to,
                                                  const std::array<Rgba, 3> &linen) const
{
    Q_UNUSED(screen);
    const double work = clothWork(scale);
    const QSize size = pixelsFor(reach.size(), work);
    // Smoothed up from the working pixels, a pixel is no longer one of the cloth's.
    if (from.size() < 18 || to.size() != from.size() || size != pixelsFor(reach.size(), scale))
        return {};
    for (std::size_t i = 0; i < to.size(); ++i)
        if (i != 5 && to[i] != from[i])
            return {};
    const Cloth cloth(reach, work, size, to, linen);
    const float was = Cloth::sway(from), is = Cloth::sway(to);
    std::vector<float> drift(std::size_t(size.height()));
    for (int py = 0; py < size.height(); ++py)
        drift[std::size_t(py)] = cloth.drift(py, was, is);
    return drift;
}

void CpuWindowShaders::curtainParts(QImage &picture, QSizeF screen, QRectF reach, qreal scale,
                                    const std::vector<float> &U, const std::array<Rgba, 3> &linen,
                                    const std::vector<QRect> &parts) const
{
    const double work = clothWork(scale);
    const QSize size = pixelsFor(reach.size(), work);
    if (U.size() < 18 || size != pixelsFor(reach.size(), scale) || picture.size() != size ||
        picture.format() != QImage::Format_ARGB32_Premultiplied) {
        WindowShaders::curtainParts(picture, screen, reach, scale, U, linen, parts);
        return;
    }
    const Cloth cloth(reach, work, size, U, linen);
    const float sway = Cloth::sway(U);
    for (const QRect &part : parts) {
        const QRect r = part.intersected(picture.rect());
        for (int py = r.top(); py <= r.bottom(); ++py)
            cloth.row(py, sway, reinterpret_cast<QRgb *>(picture.scanLine(py)), r.left(), r.right() + 1);
    }
}

QImage CpuWindowShaders::glass(const QImage &picture, const std::vector<float> &A) const
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (A.size() < 12 || out.isNull())
        return out;
    const Glass glass(out.size(), A);
    // Mist, the heart, frost and the drops that sit still do not move while
    // others run and flakes fall: that part is kept per picture and reused by
    // every frame of the glass.
    const GlassKey key = glass.key(picture.cacheKey());
    if (std::optional<QImage> still = stillGlass(key)) {
        out = *still;
    } else {
        glass.drawStill(out);
        keepStillGlass(key, out);
    }
    QPainter p(&out);
    glass.drawMoving(p, [](const QRectF &) { return true; });
    return out;
}

QRegion CpuWindowShaders::reglaze(QImage &glassed, const QImage &picture, const std::vector<float> &before,
                                  const std::vector<float> &after) const
{
    const auto whole = [&] {
        glassed = glass(picture, after);
        return QRegion(glassed.rect());
    };
    if (before.size() < 12 || after.size() != before.size() || glassed.isNull() ||
        glassed.size() != picture.size() || glassed.format() != QImage::Format_ARGB32_Premultiplied)
        return whole();
    // Only the time may differ: then the still layers are the same.
    for (std::size_t i = 0; i < after.size(); ++i)
        if (i != 2 && after[i] != before[i])
            return whole();
    const Glass was(glassed.size(), before), is(glassed.size(), after);
    const std::optional<QImage> still = stillGlass(is.key(picture.cacheKey()));
    if (!still || still->size() != glassed.size() || still->format() != glassed.format())
        return whole();

    // Whatever moves, where it was and where it is, marked on a grid of tiles.
    constexpr int tile = 32;
    const int columns = (glassed.width() + tile - 1) / tile, rows = (glassed.height() + tile - 1) / tile;
    std::vector<char> dirty(std::size_t(columns) * std::size_t(rows), 0);
    const QRect bounds = glassed.rect();
    std::vector<QRect> boxes;
    const auto mark = [&](const QRectF &box) {
        const QRect r = box.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(bounds);
        if (r.isEmpty())
            return;
        boxes.push_back(r);
        for (int ty = r.top() / tile; ty <= r.bottom() / tile; ++ty)
            std::fill_n(dirty.begin() + std::ptrdiff_t(ty) * columns + r.left() / tile,
                        r.right() / tile - r.left() / tile + 1, char(1));
    };
    was.eachMovingBox(mark);
    const std::size_t earlier = boxes.size();
    is.eachMovingBox(mark);
    // The same drop a moment apart mostly overlaps itself: one box for both
    // is fewer, larger copies back. Both times list the same drops in the
    // same order, so box i of each matches when none was clipped away. A
    // joined box may reach past both into glass where nothing moves, which
    // is still glass already, but for snow on the sill: not with snow.
    if (is.sillArea().isEmpty() && boxes.size() == 2 * earlier) {
        for (std::size_t i = 0; i < earlier; ++i)
            if (boxes[i].intersects(boxes[earlier + i])) {
                boxes[i] = boxes[i].united(boxes[earlier + i]);
                boxes[earlier + i] = QRect();
            }
        boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const QRect &r) { return r.isNull(); }),
                    boxes.end());
    }
    std::vector<QRect> runs;
    for (int ty = 0; ty < rows; ++ty)
        for (int tx = 0; tx < columns;) {
            if (!dirty[std::size_t(ty) * columns + tx]) {
                ++tx;
                continue;
            }
            const int first = tx;
            while (tx < columns && dirty[std::size_t(ty) * columns + tx])
                ++tx;
            runs.push_back(QRect(first * tile, ty * tile, (tx - first) * tile, tile).intersected(bounds));
        }
    QRegion changed;
    changed.setRects(runs.data(), int(runs.size()));
    if (changed.isEmpty())
        return changed;

    // The still glass back where anything was or will be (elsewhere in those
    // tiles the pixels are still glass already), and under the snow on the
    // sill, which is laid over them again; then everything that moves drawn
    // again in the tiles.
    const QRect sill = is.sillArea().toAlignedRect().adjusted(0, -1, 0, 0);
    if (!sill.isEmpty())
        for (const QRect &r : runs)
            if (r.intersects(sill))
                boxes.push_back(r.intersected(sill));
    const qsizetype stride = glassed.bytesPerLine();
    uchar *bits = glassed.bits();
    for (const QRect &r : boxes)
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(bits + y * stride + 4 * r.left(), still->constScanLine(y) + 4 * r.left(),
                        std::size_t(4 * r.width()));
    QPainter p(&glassed);
    p.setClipRegion(changed);
    is.drawMoving(p, [&](const QRectF &box) {
        const QRect r = box.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(bounds);
        if (r.isEmpty())
            return false;
        for (int ty = r.top() / tile; ty <= r.bottom() / tile; ++ty)
            for (int tx = r.left() / tile; tx <= r.right() / tile; ++tx)
                if (dirty[std::size_t(ty) * columns + tx])
                    return true;
        return false;
    });
    return changed;
}

QImage CpuWindowShaders::cityWindow(QSize pixels, const QImage &color, const QImage &depth,
                                    const QImage &moon, const std::vector<float> &U,
                                    const std::array<Rgba, 12> &palette) const
{
    QImage out = transparentImage(pixels);
    if (U.size() < 28)
        return out;
    std::array<Rgb, 12> P;
    for (std::size_t i = 0; i < P.size(); ++i)
        P[i] = rgb(palette[i]);
    const float W = float(pixels.width()), H = float(pixels.height());
    const float sunAlt = U[0], sunRel = U[1], moonAlt = U[2], moonRel = U[3], parallactic = U[4];
    const float pitch = U[6], fov = U[7], photoAspect = U[8];
    const float cloudLow = U[9], cloudMid = U[10], cloudHigh = U[11], rain = U[12], fog = U[13], snow = U[14],
                storm = U[15], visibility = std::max(0.05f, U[16]);
    const float seed = U[20];
    const int lightCount = int(U[24]);
    const float shareX = U[25], shareY = U[26];
    const float halfV = fov / 2 * shareY;
    const float halfH = float(std::atan(std::tan(fov / 2 * pi / 180) * photoAspect) * 180 / pi) * shareX;
    const auto elevationAt = [&](float y) { return pitch + halfV - (y / H) * 2 * halfV; };
    const auto toPixel = [&](float rel, float alt) {
        return QPointF((rel / halfH * 0.5f + 0.5f) * W, (pitch + halfV - alt) / (2 * halfV) * H);
    };

    // The sky's colours by the sun's height: (altitude, zenith, horizon).
    struct SkyKey {
        float altitude;
        Rgb top, horizon;
    };
    const Rgb dayTop = mix(P[5], Rgb{0.45f, 0.62f, 0.86f}, 0.75f);
    const SkyKey keys[] = {
        {-18, P[0], P[1]},
        {-9, P[4], mix(P[1], P[2], 0.6f)},
        {-3, P[5], mix(P[2], P[6], 0.6f)},
        {2, mix(P[5], dayTop, 0.4f), P[6]},
        {10, dayTop, P[7]},
        {35, dayTop, P[9]},
    };
    Rgb zenith = keys[0].top, horizon = keys[0].horizon;
    if (sunAlt >= keys[5].altitude) {
        zenith = keys[5].top;
        horizon = keys[5].horizon;
    }
    for (int k = 0; k + 1 < 6; ++k) {
        if (sunAlt >= keys[k].altitude && sunAlt < keys[k + 1].altitude) {
            const float t = (sunAlt - keys[k].altitude) / (keys[k + 1].altitude - keys[k].altitude);
            zenith = mix(keys[k].top, keys[k + 1].top, t);
            horizon = mix(keys[k].horizon, keys[k + 1].horizon, t);
        }
    }
    const float daylight = smooth(-8, 6, sunAlt);
    const float cover = std::max({cloudLow, 0.8f * cloudMid, 0.5f * cloudHigh});
    const float gloom = clamp01(0.25f * rain + 0.35f * storm + 0.15f * snow);
    const Rgb cloudColor =
        mix(mix(P[10], P[11], daylight), P[6], 0.25f * smooth(-4, 4, sunAlt) * (1 - smooth(4, 14, sunAlt)));
    const Rgb haze = mix(horizon, P[11], 0.5f * daylight);

    // The sky at a quarter of the pixels; it has no fine detail of its own.
    const int step = 4;
    QImage sky(std::max(1, int(W) / step), std::max(1, int(H) / step), QImage::Format_ARGB32_Premultiplied);
    const auto seedBits = static_cast<std::uint32_t>(std::lround(std::abs(seed) * 1000));
    uchar *skyBits = sky.bits();
    const int skyWidth = sky.width(), skyHeight = sky.height();
    const qsizetype skyStride = sky.bytesPerLine();
    WindowPixels::inBands(skyHeight, 16 * qint64(skyWidth) * skyHeight, [&](int from, int to) {
        for (int py = from; py < to; ++py) {
            auto *line = reinterpret_cast<QRgb *>(skyBits + py * skyStride);
            const float y = (py + 0.5f) * H / skyHeight;
            const float elevation = elevationAt(y);
            const float up = clamp01(elevation / std::max(1.0f, pitch + halfV));
            const Rgb base = elevation >= 0 ? mix(horizon, zenith, std::pow(up, 0.65f))
                                            : mix(horizon, P[3], clamp01(-elevation / 6));
            for (int px = 0; px < skyWidth; ++px) {
                const float x = (px + 0.5f) * W / skyWidth;
                const float rel = (x / W - 0.5f) * 2 * halfH;
                Rgb c = base;
                // The glow around the sun.
                const float dx = rel - sunRel, dy = elevation - sunAlt;
                const float distance = std::sqrt(dx * dx + dy * dy);
                // Past 80° it adds under a thousandth.
                if (sunAlt > -8 && distance < 80)
                    c = c + mix(P[7], P[6], 1 - daylight) *
                                (0.45f * sunFalloff(distance) * smooth(-8, 0, sunAlt) * (1 - 0.7f * cover));
                // Clouds, thicker as cover grows, only above the horizon.
                if (cover > 0.01f && elevation > -1) {
                    const float n = fbm(x / W * 3.2f + seed, elevation / 9 + seed * 0.37f, seedBits);
                    const float amount = smooth(1 - cover, 1 - cover + 0.35f, n) * clamp01(0.4f + cover);
                    c = mix(c, cloudColor, amount);
                }
                c = mix(c, haze, clamp01(fog * 0.8f + 0.6f / visibility * 0.1f));
                c = c * (1 - gloom);
                line[px] = qRgba(int(clamp01(c.r) * 255 + 0.5f), int(clamp01(c.g) * 255 + 0.5f),
                                 int(clamp01(c.b) * 255 + 0.5f), 255);
            }
        }
    });

    // Grown to the pane's pixels: fourfold in bands of rows when it fits
    // exactly, else by a smooth scaling.
    if (QSize(4 * skyWidth, 4 * skyHeight) == out.size()) {
        uchar *bits = out.bits();
        const qsizetype stride = out.bytesPerLine();
        WindowPixels::inBands(skyHeight, qint64(out.width()) * out.height(), [&](int from, int to) {
            WindowPixels::growFourfoldRows(sky, bits + qsizetype(4 * from) * stride, stride, from, to);
        });
    }
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (QSize(4 * skyWidth, 4 * skyHeight) != out.size())
        p.drawImage(QRectF(0, 0, W, H), sky);

    // Stars and planets in the dark, under clear sky.
    const float darkness = (1 - smooth(-10, -3, sunAlt)) * (1 - cover);
    const float pixelScale = H / 900.0f;
    if (darkness > 0.01f) {
        p.setPen(Qt::NoPen);
        for (int i = 0; i < lightCount && 28 + 4 * i + 3 < int(U.size()); ++i) {
            const float rel = U[28 + 4 * i], alt = U[29 + 4 * i], mag = U[30 + 4 * i], bv = U[31 + 4 * i];
            const float bright = clamp01((3.2f - mag) / 4.5f) * darkness * smooth(-1, 4, alt);
            if (bright <= 0.01f)
                continue;
            const Rgb tone = bv < 0.3f ? mix(Rgb{0.8f, 0.88f, 1}, Rgb{1, 1, 1}, clamp01(bv / 0.3f + 0.5f))
                                       : mix(Rgb{1, 1, 1}, Rgb{1, 0.78f, 0.55f}, clamp01((bv - 0.3f) / 1.4f));
            const float radius = (0.7f + 1.6f * clamp01((2.5f - mag) / 5)) * pixelScale;
            p.setBrush(qcolor(tone, bright));
            p.drawEllipse(toPixel(rel, alt), radius, radius);
        }
    }

    // The moon, a little larger than life so it reads at a glance.
    if (moonAlt > -1 && !moon.isNull()) {
        const float diameter = 1.6f / (2 * halfV) * H;
        p.save();
        p.translate(toPixel(moonRel, moonAlt));
        p.rotate(parallactic * 180 / pi);
        p.setOpacity(clamp01(0.45f + 0.55f * (1 - daylight)) * (1 - 0.8f * cover));
        p.drawImage(QRectF(-diameter / 2, -diameter / 2, diameter, diameter), moon);
        p.restore();
    }
    // The sun's disc while it stands above the horizon and the sky is clear enough.
    if (sunAlt > -0.5f) {
        const float diameter = 1.4f / (2 * halfV) * H;
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(mix(P[9], P[6], 1 - smooth(2, 15, sunAlt)), 0.95f * (1 - 0.85f * cover)));
        p.drawEllipse(toPixel(sunRel, sunAlt), diameter / 2, diameter / 2);
    }

    p.end();

    // The city photo over the sky, cropped to the pane's share of it, hazed by
    // distance and lit by the hour: sampled, lit and laid over the sky in one
    // pass over bands of rows.
    if (color.width() > 1 || color.height() > 1)
        layCity(out, color, depth, shareX, shareY,
                CityLight{
                    mix(Rgb{0.30f, 0.32f, 0.45f}, mix(P[7], Rgb{1, 1, 1}, smooth(4, 20, sunAlt)), daylight) *
                        (1 - 0.6f * gloom),
                    haze * (0.4f + 0.6f * daylight), clamp01(fog + 0.25f / visibility)});
    return out;
}

QImage CpuWindowShaders::lens(const QImage &picture, double focus, double warmth, double fade,
                              double halation, double unit) const
{
    const QImage in = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if ((focus == 0 && warmth == 0 && fade == 0 && halation == 0) || in.isNull())
        return in;
    const int W = in.width(), H = in.height();
    // The soft picture the focus and the halation draw on: averaged down over
    // blocks of about 8u pixels and grown back smoothly, row by row, as needed.
    const bool soft = focus > 0 || halation > 0;
    WindowPixels::Shrunk shrunk;
    std::vector<WindowPixels::Tap> columns, rows;
    if (soft) {
        shrunk = WindowPixels::shrink(in, std::max(2, int(std::lround(8 * std::max(0.3, unit)))));
        columns = WindowPixels::taps(W, 0, shrunk.width, shrunk.width);
        rows = WindowPixels::taps(H, 0, shrunk.height, shrunk.height);
    }
    // Softer toward the edges, as an old lens is: the horizontal half of the
    // distance from the middle, per column.
    std::vector<float> across(static_cast<std::size_t>(W));
    for (int x = 0; x < W; ++x) {
        const float ex = 2.0f * x / float(W) - 1;
        across[std::size_t(x)] = ex * ex;
    }
    // The finish is linear in the colour: scaled, then lifted toward paper.
    const Rgb warmCast =
        Rgb{1 + 0.10f * float(warmth), 1 + 0.02f * float(warmth), 1 - 0.10f * float(warmth)} *
        (1 - 0.22f * float(fade));
    const Rgb paper = Rgb{0.96f, 0.94f, 0.90f} * (0.22f * float(fade));
    // Stored order: blue, green, red.
    const float cast[3] = {warmCast.b, warmCast.g, warmCast.r};
    const float lift[3] = {paper.b, paper.g, paper.r};
    // The halation's glow is a warm orange: blue 0.38, green 0.55, red 1.
    const float sharpness = float(focus) * 6, glowing = float(halation) * 0.35f;

    QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
    uchar *bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    WindowPixels::inBands(H, qint64(W) * H, [&](int from, int to) {
        // Each row unpacked into planes, worked in plain loops the compiler
        // turns into vector code, and packed again.
        std::vector<float> blurredRow(std::size_t(shrunk.width) * 4);
        std::vector<float> planes(std::size_t(W) * 7, 0.0f);
        float *const blue = planes.data(), *const green = blue + W, *const red = green + W,
                     *const opacity = red + W;
        float *const softBlue = opacity + W, *const softGreen = softBlue + W, *const softRed = softGreen + W;
        const float *const edgeTerm = across.data();
        // Copies the loops can keep in registers: nothing they store can change them.
        const int width = W;
        const float sharp = sharpness, halo = glowing;
        const float castBlue = cast[0], castGreen = cast[1], castRed = cast[2];
        const float liftBlue = lift[0], liftGreen = lift[1], liftRed = lift[2];
        for (int y = from; y < to; ++y) {
            const std::uint8_t *source = in.constScanLine(y);
            auto *line = reinterpret_cast<std::uint32_t *>(bits + y * stride);
            const float ey = 2.0f * y / float(H) - 1;
            const float down = ey * ey;
            for (int x = 0; x < width; ++x) {
                opacity[x] = source[4 * x + 3];
                // Premultiplied to straight; a clear pixel stays clear (0 × huge).
                const float inverse = 1.0f / (opacity[x] + 1e-20f);
                blue[x] = source[4 * x] * inverse;
                green[x] = source[4 * x + 1] * inverse;
                red[x] = source[4 * x + 2] * inverse;
            }
            if (soft) {
                const WindowPixels::Tap row = rows[std::size_t(y)];
                const float *upper = shrunk.at(0, row.low), *lower = shrunk.at(0, row.high);
                for (std::size_t i = 0; i < blurredRow.size(); ++i)
                    blurredRow[i] = upper[i] + (lower[i] - upper[i]) * row.t;
                // Straight colours of the few soft pixels, then grown across.
                for (std::size_t i = 0; i < blurredRow.size(); i += 4) {
                    const float straighten = 1.0f / (blurredRow[i + 3] + 1e-20f);
                    for (std::size_t k = 0; k < 3; ++k)
                        blurredRow[i + k] = std::min(1.0f, blurredRow[i + k] * straighten);
                }
                for (int x = 0; x < width; ++x) {
                    const WindowPixels::Tap column = columns[std::size_t(x)];
                    const float *l = blurredRow.data() + 4 * column.low,
                                *r = blurredRow.data() + 4 * column.high;
                    softBlue[x] = l[0] + (r[0] - l[0]) * column.t;
                    softGreen[x] = l[1] + (r[1] - l[1]) * column.t;
                    softRed[x] = l[2] + (r[2] - l[2]) * column.t;
                }
                focusRow(blue, green, red, softBlue, softGreen, softRed, edgeTerm, down, sharp, halo, width);
            }
            for (int x = 0; x < width; ++x) {
                const float alpha = opacity[x];
                const int b = int(unitClamp(blue[x] * castBlue + liftBlue) * alpha + 0.5f);
                const int g = int(unitClamp(green[x] * castGreen + liftGreen) * alpha + 0.5f);
                const int r = int(unitClamp(red[x] * castRed + liftRed) * alpha + 0.5f);
                line[x] =
                    (unsigned(int(alpha)) << 24) | (unsigned(r) << 16) | (unsigned(g) << 8) | unsigned(b);
            }
        }
    });
    return out;
}

} // namespace quillet
