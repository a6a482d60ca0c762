/*
 * Turns the bytes of a picture into a bordered sticker: decode to a working size, find a mask, lay
 * the masked picture over a white shape, then shrink and encode as PNG. The mask comes from the
 * picture's own transparency or else from the lifter. It shares the pixel grid of the decoded
 * picture, so the two must reach the compositing step together. The asynchronous entry runs the
 * synchronous one on a private pool and carries a thrown failure back to the awaiting caller.
 */
#include "sticker_cutter.h"

#include "app/composers/grab_cut_subject_lifter.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageReader>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <variant>

namespace quillet {

namespace {

constexpr double whiteEdgeShare = 0.8;
constexpr int whiteEdgeLeastCount = 50;
// Splits opaque from transparent both for the bounding box and for the distance map, so the two
// agree on where the subject's edge lies.
constexpr int opaqueAlpha = 128;
// The border mask is built at a reduced size when it is wide: after the blur
// it is smooth, so the saving costs nothing visible.
constexpr double finestBorderRadius = 12;

// A matrix header over the image's own bytes, without a copy: the image must outlive it, and the
// result may only be read, since a write would bypass QImage's copy-on-write. The row stride is
// passed on because QImage pads rows to four bytes; a grey row 5 pixels wide takes 8.
cv::Mat wrap(const QImage &image, int type)
{
    return cv::Mat(image.height(), image.width(), type, const_cast<uchar *>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

// Cuts run on threads of their own. A cut holds its thread for a second or
// more; on Qt's shared pool (two threads on a two-core machine) it would queue
// behind other work and hold up the bands the GUI thread's painting hands to
// that pool. Two cuts may run at once.
QThreadPool &cuttingThreads()
{
    // Built on first use and never deleted, so no pool destructor waits at exit for a cut that is
    // still running.
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(2);
        return threads;
    }();
    return *pool;
}

QImage fromMat(const cv::Mat &rgba)
{
    QImage image(rgba.cols, rgba.rows, QImage::Format_RGBA8888_Premultiplied);
    // Copied row by row because the source may be a view into a wider matrix, as the crop in
    // compose is, with its rows a full canvas width apart.
    for (int y = 0; y < rgba.rows; ++y)
        std::copy_n(rgba.ptr<uchar>(y), size_t(rgba.cols) * 4, image.scanLine(y));
    return image;
}

// Lanczos can overshoot: keep every colour within its alpha so the bytes stay
// a valid premultiplied pixel.
void clampPremultiplied(cv::Mat &rgba)
{
    for (int y = 0; y < rgba.rows; ++y) {
        uchar *row = rgba.ptr<uchar>(y);
        for (int x = 0; x < rgba.cols; ++x) {
            uchar *pixel = row + 4 * x;
            // Alpha stays as it is and the colours give way: (210, 190, 205) at alpha 200 becomes
            // (200, 190, 200).
            for (int c = 0; c < 3; ++c)
                pixel[c] = std::min(pixel[c], pixel[3]);
        }
    }
}

// The white shape behind the cut-out: the mask grown by `radius`, blurred by
// 0.45 × radius and made firm again (7v − 2.6, clamped), in 0…1.
cv::Mat borderMask(const cv::Mat &mask, double radius)
{
    cv::Mat working;
    double factor = 1;
    if (radius > finestBorderRadius) {
        // A radius of 27.2 gives a factor of about 0.44 and a scaled radius of 12, so the kernel
        // below is 25 pixels wide and the blur's sigma 5.4, however large the border gets.
        factor = finestBorderRadius / radius;
        cv::resize(mask, working, cv::Size(), factor, factor, cv::INTER_AREA);
    } else {
        working = mask;
    }
    const double scaledRadius = radius * factor;
    const int side = 2 * int(std::lround(scaledRadius)) + 1;
    cv::Mat grown;
    cv::dilate(working, grown, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(side, side)));
    cv::Mat level;
    grown.convertTo(level, CV_32F, 1.0 / 255.0);
    cv::Mat blurred;
    // The constant border counts everything outside as 0, so the white fades towards the canvas
    // edge instead of being continued past it.
    cv::GaussianBlur(level, blurred, cv::Size(0, 0), 0.45 * scaledRadius, 0, cv::BORDER_CONSTANT);
    if (factor != 1) {
        cv::Mat full;
        // Sized by the mask and not by 1 / factor: compose walks this result and the canvas with
        // the same row and column numbers, and rounding could leave it a pixel short.
        cv::resize(blurred, full, mask.size(), 0, 0, cv::INTER_LINEAR);
        blurred = full;
    }
    // Levels up to about 0.37 end at 0 and from about 0.51 at 1; the narrow ramp between them is
    // the smooth edge, so 0.45 becomes 0.55.
    cv::Mat firm = blurred * 7.0 - 2.6;
    cv::min(cv::max(firm, 0.0), 1.0, firm);
    return firm;
}

} // namespace

double StickerCutter::Sticker::aspect() const
{
    return double(image.width()) / double(std::max(1, image.height()));
}

StickerCutter::Error::Error(Failure failure)
    : DescribedError(failure == Failure::unreadable ? QStringLiteral("the picture is unreadable")
                                                    : QStringLiteral("there is no subject to lift out")),
      m_failure(failure)
{
}

// The lifter is shared by the cuts in flight, and two of them may call its lift at the same time,
// so an implementation must allow concurrent calls.
StickerCutter::StickerCutter(std::shared_ptr<const SubjectLifter> lifter) : m_lifter(std::move(lifter)) {}

StickerCutter::StickerCutter() : StickerCutter(std::make_shared<GrabCutSubjectLifter>()) {}

QCoro::Task<StickerCutter::Sticker> StickerCutter::cut(QByteArray bytes) const
{
    using Outcome = std::variant<Sticker, std::exception_ptr>;
    // The job owns its bytes and a share of the lifter and does not capture this, so the cutter
    // may be destroyed while the cut runs.
    auto running =
        QtConcurrent::run(&cuttingThreads(), [lifter = m_lifter, bytes = std::move(bytes)]() -> Outcome {
            try {
                return StickerCutter(lifter).cutNow(bytes);
            } catch (...) {
                // Returned as a value because QtConcurrent would replace an exception that is not
                // a QException with its own type; this way the caller catches the Error or
                // SubjectLiftError that was thrown.
                return std::current_exception();
            }
        });
    Outcome outcome = co_await running;
    if (auto *failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    co_return std::get<Sticker>(std::move(outcome));
}

StickerCutter::Sticker StickerCutter::cutNow(const QByteArray &bytes) const
{
    const std::optional<QImage> picture = decodeThumbnail(bytes);
    if (!picture)
        throw Error(Failure::unreadable);
    // A picture with its own cut never falls through to the lifter, also
    // when that cut finds no subject (ownCut throws then).
    std::optional<Cut> found = ownCut(*picture);
    const Cut cut = found ? std::move(*found) : liftedSubject(*picture);
    return sizeAndEncode(compose(*picture, cut));
}

std::optional<QImage> StickerCutter::decodeThumbnail(const QByteArray &bytes)
{
    // QBuffer wants a non-const array. The copy shares its storage with the argument, so the bytes
    // are not duplicated for reading.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The default allocation limit stays in force: a picture that would
    // decode into an enormous bitmap fails to read instead of exhausting memory.
    const QSize raw = reader.size();
    // This size is the one before the orientation is applied. Fitting into a square keeps the
    // limit either way round: 4000 × 3000 is read as 1600 × 1200 and may then turn into 1200 ×
    // 1600.
    if (raw.isValid() && std::max(raw.width(), raw.height()) > thumbnailSide)
        reader.setScaledSize(raw.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    // Catches formats that could not tell their size before decoding, for which no scaled size was
    // set.
    if (std::max(image.width(), image.height()) > thumbnailSide)
        image = image.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<StickerCutter::Cut> StickerCutter::ownCut(const QImage &picture)
{
    if (!picture.hasAlphaChannel())
        return std::nullopt;
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int width = rgba.width();
    const int height = rgba.height();
    qint64 transparent = 0;
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y) {
        const uchar *row = rgba.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            if (row[4 * x + 3] >= opaqueAlpha) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            } else {
                ++transparent;
            }
        }
    }
    // Less than 2 % transparent counts as an opaque photo, so a few stray clear pixels still lead
    // to the lifter: at 1600 × 1200 it takes 38,400 of them to count as a cut.
    if (double(transparent) < 0.02 * double(width) * double(height))
        return std::nullopt;
    // The differences are one less than the pixel counts, so the opaque part must span at least 10
    // pixels each way. A maxX still at -1 means that no pixel was opaque.
    if (maxX < 0 || maxX - minX < 9 || maxY - minY < 9)
        throw Error(Failure::noSubject);

    Cut cut;
    cut.box = QRect(minX, minY, maxX - minX + 1, maxY - minY + 1);
    cut.mask = QImage(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const uchar *in = rgba.constScanLine(y);
        uchar *out = cut.mask.scanLine(y);
        for (int x = 0; x < width; ++x)
            out[x] = in[4 * x + 3];
    }
    // The depth to search for white, 2 % of the longer side but at least 4 pixels: 20 for a box of
    // 1000, 4 for one of 150.
    const int ring = std::max(4, int(std::max(cut.box.width(), cut.box.height()) * 0.02));
    cut.hasOwnEdge = hasWhiteEdge(rgba.constBits(), width, height, rgba.bytesPerLine(), ring);
    return cut;
}

// Measures how deep each opaque pixel lies, at 3 per straight step and 4 per diagonal one, then
// looks at the colours in a band just inside the edge. Two sweeps in opposite directions are
// enough to bring the distance in from every side.
bool StickerCutter::hasWhiteEdge(const uchar *rgba, int width, int height, qsizetype bytesPerLine, int ring)
{
    if (width <= 0 || height <= 0)
        return false;
    const auto alphaAt = [&](int x, int y) { return rgba[y * bytesPerLine + 4 * x + 3]; };
    std::vector<quint16> distance(size_t(width) * size_t(height));
    // 32767 stands for not yet reached. It lies far above any real depth in a picture of working
    // size and still fits the 16-bit cells.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            distance[size_t(y) * width + x] = alphaAt(x, y) >= opaqueAlpha ? 32767 : 0;
    // Outside the picture counts as transparent: distance 0.
    const auto at = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return distance[size_t(y) * width + x];
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            quint16 &d = distance[size_t(y) * width + x];
            if (d == 0)
                continue;
            // This sweep may look only left and up, at cells it has already settled; the second
            // one runs backwards and covers right and down.
            const int best = std::min(
                {int(d), at(x - 1, y) + 3, at(x, y - 1) + 3, at(x - 1, y - 1) + 4, at(x + 1, y - 1) + 4});
            d = quint16(best);
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        for (int x = width - 1; x >= 0; --x) {
            quint16 &d = distance[size_t(y) * width + x];
            if (d == 0)
                continue;
            const int best = std::min(
                {int(d), at(x + 1, y) + 3, at(x, y + 1) + 3, at(x + 1, y + 1) + 4, at(x - 1, y + 1) + 4});
            d = quint16(best);
        }
    }
    int counted = 0;
    int white = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int d = distance[size_t(y) * width + x];
            // Skips the two outermost pixels of a straight edge (3 and 6), where colours tend to
            // be blended. A ring of 4 leaves 7 to 12, the third and fourth pixels in.
            if (d < 7 || d > 3 * ring)
                continue;
            const uchar *pixel = rgba + y * bytesPerLine + 4 * x;
            const int alpha = pixel[3];
            if (alpha < 200)
                continue;
            ++counted;
            // The colours are premultiplied, so the bar for white sinks with alpha: 232 at alpha
            // 255, 181 at alpha 200.
            const int least = alpha * 232 / 255;
            if (pixel[0] >= least && pixel[1] >= least && pixel[2] >= least)
                ++white;
        }
    }
    // Both conditions count: 60 pixels in the band need 48 white ones, while 49 pixels fail even
    // if all are white, being too few to judge by.
    return counted >= whiteEdgeLeastCount && white >= whiteEdgeShare * counted;
}

std::optional<QRect> StickerCutter::subjectBox(const QImage &mask)
{
    const QImage grey =
        mask.format() == QImage::Format_Grayscale8 ? mask : mask.convertToFormat(QImage::Format_Grayscale8);
    int minX = grey.width(), minY = grey.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            // Byte 128 is the first one above one half, 127 the last one below.
            if (row[x] / 255.0 > 0.5) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0)
        return std::nullopt;
    return QRect(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

StickerCutter::Cut StickerCutter::liftedSubject(const QImage &picture) const
{
    const std::optional<QImage> soft = m_lifter->lift(picture);
    // A mask of another size cannot be laid over the picture pixel by pixel in compose, so it is
    // treated like no subject at all.
    if (!soft || soft->size() != picture.size())
        throw Error(Failure::noSubject);
    const std::optional<QRect> box = subjectBox(*soft);
    if (!box || box->width() <= 8 || box->height() <= 8)
        throw Error(Failure::noSubject);
    Cut cut;
    cut.box = *box;
    // The soft edge stretched: up to 1/3 goes, from 2/3 stays.
    cut.mask = soft->convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < cut.mask.height(); ++y) {
        uchar *row = cut.mask.scanLine(y);
        // For example 85 becomes 0, 100 becomes 45 and 170 becomes 255. The box was measured
        // before this, yet stays right: 127 and 128 turn into 126 and 129, on the same sides of
        // one half.
        for (int x = 0; x < cut.mask.width(); ++x)
            row[x] = uchar(std::clamp(3 * int(row[x]) - 255, 0, 255));
    }
    cut.hasOwnEdge = false;
    return cut;
}

QImage StickerCutter::compose(const QImage &picture, const Cut &cut)
{
    const int width = picture.width();
    const int height = picture.height();
    // 3.4 % of the longer side, at least 7 pixels: a box of 800 gets 27.2, and a box under about
    // 206 gets 7. For 27.2 the pad below is 48 and the later crop margin 43.8, so the white has
    // room around it.
    const double border =
        cut.hasOwnEdge ? 0.0 : std::max(7.0, 0.034 * std::max(cut.box.width(), cut.box.height()));
    const int pad = int(std::ceil(1.6 * border + 4));
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);

    // The canvas: the picture grown by `pad` on every side, transparent.
    cv::Mat canvas(height + 2 * pad, width + 2 * pad, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    cv::Mat mask(height + 2 * pad, width + 2 * pad, CV_8UC1, cv::Scalar(0));
    // Size and type match the target region, so copyTo writes into the padded mask itself rather
    // than into a new matrix.
    wrap(cut.mask, CV_8UC1).copyTo(mask(cv::Rect(pad, pad, width, height)));
    const cv::Mat source = wrap(rgba, CV_8UC4);
    for (int y = 0; y < height; ++y) {
        const uchar *in = source.ptr<uchar>(y);
        const uchar *m = mask.ptr<uchar>(y + pad) + pad;
        uchar *out = canvas.ptr<uchar>(y + pad) + 4 * pad;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                out[4 * x + c] = uchar((in[4 * x + c] * m[x] + 127) / 255);
    }

    if (border > 0) {
        const cv::Mat shape = borderMask(mask, border);
        for (int y = 0; y < canvas.rows; ++y) {
            uchar *row = canvas.ptr<uchar>(y);
            const float *white = shape.ptr<float>(y);
            for (int x = 0; x < canvas.cols; ++x) {
                uchar *pixel = row + 4 * x;
                // White goes beneath the picture, so it fills just what alpha leaves open: alpha
                // 102 under full white gains 153 and reaches 255. It is worked out before the loop
                // because the loop changes the alpha it reads.
                const double under = 255.0 * white[x] * (1.0 - pixel[3] / 255.0);
                for (int c = 0; c < 4; ++c)
                    pixel[c] = uchar(std::min(255.0, pixel[c] + under + 0.5));
            }
        }
    }

    // The crop: the box grown by 1.5 × border + 3, outward to whole pixels.
    const double grow = 1.5 * border + 3;
    // The box is in picture pixels and the pad moves it onto the canvas: x = 100 with a border of
    // 7 gives floor(86.5) + 16 = 102.
    const int left = int(std::floor(cut.box.x() - grow)) + pad;
    const int top = int(std::floor(cut.box.y() - grow)) + pad;
    const int right = int(std::ceil(cut.box.x() + cut.box.width() + grow)) + pad;
    const int bottom = int(std::ceil(cut.box.y() + cut.box.height() + grow)) + pad;
    const cv::Rect crop =
        cv::Rect(left, top, right - left, bottom - top) & cv::Rect(0, 0, canvas.cols, canvas.rows);
    return fromMat(canvas(crop));
}

StickerCutter::Sticker StickerCutter::sizeAndEncode(const QImage &crop, qsizetype budget,
                                                    std::vector<int> *sidesTried)
{
    const QImage base = crop.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int longer = std::max(base.width(), base.height());
    if (longer < 1)
        throw Error(Failure::unreadable);
    int side = std::min(longer, largestSide);
    for (;;) {
        QImage sized = base;
        if (side < longer) {
            const double scale = double(side) / double(longer);
            // Outward to whole pixels, forgiving the rounding of the product.
            const int w = std::max(1, int(std::ceil(base.width() * scale - 1e-6)));
            const int h = std::max(1, int(std::ceil(base.height() * scale - 1e-6)));
            cv::Mat scaled;
            cv::resize(wrap(base, CV_8UC4), scaled, cv::Size(w, h), 0, 0, cv::INTER_LANCZOS4);
            clampPremultiplied(scaled);
            sized = fromMat(scaled);
        }
        if (sidesTried)
            sidesTried->push_back(std::max(sized.width(), sized.height()));
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !sized.save(&buffer, "PNG"))
            throw Error(Failure::unreadable);
        // Starting at 800 the tries run 680, 578, 491, 417, 354, 301. A side above the limit still
        // shrinks once more, so the last one can fall below 320, and that one is taken even if its
        // PNG is over the budget.
        if (png.size() > budget && side > smallestShrinkSide) {
            side = int(std::lround(side * 0.85));
            continue;
        }
        return Sticker{sized.convertToFormat(QImage::Format_ARGB32_Premultiplied), png};
    }
}

} // namespace quillet
