#include "city_photo_finishing.h"

#include <QColorSpace>
#include <QRegularExpression>

#include <cmath>
#include <numbers>
#include <vector>

namespace quillet::CityPhotoFinishing {

Quality &quality()
{
    static Quality setting;
    return setting;
}

namespace {

constexpr double lobes = 3;

double lanczosWeight(double x)
{
    x = std::abs(x);
    if (x < 1e-9)
        return 1;
    if (x >= lobes)
        return 0;
    const double px = std::numbers::pi * x;
    return lobes * std::sin(px) * std::sin(px / lobes) / (px * px);
}

// For every output index: the first source index and normalised weights.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // count[i] weights per output, `stride` apart
    int stride = 0;
};

Taps taps(int source, int target)
{
    const double scale = double(target) / source;
    // Downscaling widens the filter so that it also smooths.
    const double support = scale < 1 ? lobes / scale : lobes;
    const double filterScale = scale < 1 ? scale : 1;
    Taps result;
    result.stride = int(std::ceil(support)) * 2 + 1;
    result.first.resize(target);
    result.count.resize(target);
    result.weights.assign(size_t(target) * result.stride, 0.f);
    for (int i = 0; i < target; ++i) {
        const double centre = (i + 0.5) / scale;
        const int lo = std::max(0, int(std::floor(centre - support)));
        const int hi = std::min(source - 1, int(std::ceil(centre + support)));
        const int n = std::min(hi - lo + 1, result.stride);
        double sum = 0;
        std::vector<double> w(n);
        for (int k = 0; k < n; ++k) {
            w[k] = lanczosWeight((lo + k + 0.5 - centre) * filterScale);
            sum += w[k];
        }
        result.first[i] = lo;
        result.count[i] = n;
        for (int k = 0; k < n; ++k)
            result.weights[size_t(i) * result.stride + k] = float(sum != 0 ? w[k] / sum : 0);
    }
    return result;
}

uchar clampByte(float v)
{
    return uchar(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

QImage lanczos(const QImage &image, int width, int height)
{
    if (image.isNull() || width <= 0 || height <= 0)
        return {};
    const QImage source = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int sw = source.width();
    const int sh = source.height();
    const Taps across = taps(sw, width);
    const Taps down = taps(sh, height);

    // Horizontal pass into floats, then vertical pass into bytes.
    std::vector<float> middle(size_t(width) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const uchar *row = source.constScanLine(y);
        float *out = middle.data() + size_t(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const float *w = across.weights.data() + size_t(x) * across.stride;
            const uchar *p = row + size_t(across.first[x]) * 4;
            float c[4] = {0, 0, 0, 0};
            for (int k = 0; k < across.count[x]; ++k, p += 4)
                for (int ch = 0; ch < 4; ++ch)
                    c[ch] += w[k] * p[ch];
            for (int ch = 0; ch < 4; ++ch)
                out[x * 4 + ch] = c[ch];
        }
    }
    QImage result(width, height, QImage::Format_RGBA8888_Premultiplied);
    result.setColorSpace(image.colorSpace());
    const size_t rowFloats = size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        const float *w = down.weights.data() + size_t(y) * down.stride;
        uchar *out = result.scanLine(y);
        for (int x = 0; x < width * 4; x += 4) {
            float c[4] = {0, 0, 0, 0};
            const float *p = middle.data() + size_t(down.first[y]) * rowFloats + x;
            for (int k = 0; k < down.count[y]; ++k, p += rowFloats)
                for (int ch = 0; ch < 4; ++ch)
                    c[ch] += w[k] * p[ch];
            // Ringing must not leave premultiplied colour above its alpha.
            const uchar alpha = clampByte(c[3]);
            for (int ch = 0; ch < 3; ++ch)
                out[x + ch] = std::min(clampByte(c[ch]), alpha);
            out[x + 3] = alpha;
        }
    }
    return result;
}

namespace {

// Nearest source pixel for every target pixel, by pixel centres.
QImage nearest(const QImage &image, int width, int height)
{
    const QImage source = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage result(width, height, QImage::Format_RGBA8888_Premultiplied);
    result.setColorSpace(image.colorSpace());
    std::vector<int> columns(width);
    for (int x = 0; x < width; ++x)
        columns[x] = std::min(source.width() - 1, int((x + 0.5) * source.width() / width));
    for (int y = 0; y < height; ++y) {
        const int sy = std::min(source.height() - 1, int((y + 0.5) * source.height() / height));
        const auto *in = reinterpret_cast<const quint32 *>(source.constScanLine(sy));
        auto *out = reinterpret_cast<quint32 *>(result.scanLine(y));
        for (int x = 0; x < width; ++x)
            out[x] = in[columns[x]];
    }
    return result;
}

} // namespace

CityRenderer::Photograph keep(const CityRenderer::Photograph &photograph, const CityShot &shot)
{
    if (photograph.color.width() <= shot.width && photograph.color.height() <= shot.height)
        return photograph;
    QImage color = lanczos(photograph.color, shot.width, shot.height);
    if (color.isNull() || photograph.depth.isNull())
        return photograph;
    CityRenderer::Photograph kept = photograph;
    kept.color = std::move(color);
    kept.depth = nearest(photograph.depth, shot.width, shot.height);
    return kept;
}

QString scrubbed(QString text, const QString &scrub)
{
    static const QChar ellipsis(0x2026);
    if (!scrub.isEmpty())
        text.replace(scrub, QString(ellipsis));
    static const QRegularExpression keyValue(QStringLiteral("key=[^&\\s\"]+"));
    text.replace(keyValue, QStringLiteral("key=") + ellipsis);
    return text;
}

QString describe(const std::exception_ptr &error, const QString &scrub)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const CityRenderFailure &failure) {
        text = failure.kind() == CityRenderFailure::Kind::Script ? failure.message()
                                                                 : QString::fromUtf8(failure.what());
    } catch (const std::exception &other) {
        text = QString::fromUtf8(other.what());
    } catch (...) {
        text = QStringLiteral("an unknown failure");
    }
    return scrubbed(std::move(text), scrub);
}

} // namespace quillet::CityPhotoFinishing
