/*
 * Turns a picture into a grayscale mask of its own size, bright where the subject is, or into
 * nothing when no usable subject is found. The picture is flattened to three channels, cut once on
 * a small copy, and that result becomes the seeds for a second cut on a larger copy. The second
 * cut is cleaned of small regions, measured, and scaled back up. The helpers hold no state of
 * their own, and OpenCV's exceptions leave as SubjectLiftError.
 */
#include "grab_cut_subject_lifter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

// The picture flattened on white (a transparent corner reads as light
// background), in OpenCV's blue-green-red order.
cv::Mat bgrOf(const QImage &picture)
{
    // Premultiplied channels never exceed alpha, so adding 255 - a below cannot overflow a byte. A
    // clear pixel gives 0 + 255, white; pure red at alpha 128 gives red 128 + 127 = 255 and green
    // 0 + 127 = 127.
    const QImage source = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    cv::Mat bgr(source.height(), source.width(), CV_8UC3);
    for (int y = 0; y < source.height(); ++y) {
        const uchar *in = source.constScanLine(y);
        uchar *out = bgr.ptr<uchar>(y);
        for (int x = 0; x < source.width(); ++x) {
            const int a = in[4 * x + 3];
            for (int c = 0; c < 3; ++c)
                out[3 * x + 2 - c] = uchar(in[4 * x + c] + (255 - a));
        }
    }
    return bgr;
}

cv::Mat scaledTo(const cv::Mat &image, int side)
{
    // The cap at 1.0 means a picture is only ever shrunk: 4000 x 3000 with side 256 has factor
    // 0.064 and becomes 256 x 192. The floor of one pixel keeps a very thin picture from rounding
    // to an empty size.
    const double factor = std::min(1.0, double(side) / std::max(image.cols, image.rows));
    const cv::Size size(std::max(1, int(std::lround(image.cols * factor))),
                        std::max(1, int(std::lround(image.rows * factor))));
    if (size == image.size())
        return image.clone();
    cv::Mat scaled;
    cv::resize(image, scaled, size, 0, 0, cv::INTER_AREA);
    return scaled;
}

// The frame along the picture's edges is background for certain.
void markBorder(cv::Mat &mask)
{
    // Rounded up, so even a tiny mask gets a band of one pixel. At 256 x 192 the bands are
    // ceil(10.24) = 11 columns and ceil(7.68) = 8 rows.
    const int bandX = std::max(1, int(std::ceil(mask.cols * GrabCutSubjectLifter::borderBand)));
    const int bandY = std::max(1, int(std::ceil(mask.rows * GrabCutSubjectLifter::borderBand)));
    mask.rowRange(0, std::min(bandY, mask.rows)).setTo(cv::GC_BGD);
    mask.rowRange(std::max(0, mask.rows - bandY), mask.rows).setTo(cv::GC_BGD);
    mask.colRange(0, std::min(bandX, mask.cols)).setTo(cv::GC_BGD);
    mask.colRange(std::max(0, mask.cols - bandX), mask.cols).setTo(cv::GC_BGD);
}

// GrabCut from the given seeds; 255 where it keeps the subject.
cv::Mat grabCut(const cv::Mat &image, cv::Mat mask, int iterations)
{
    // GrabCut seeds its colour models from the thread's generator.
    cv::theRNG() = cv::RNG(0x5eed);
    cv::Mat background, foreground;
    // The empty rectangle is ignored in mask mode. The by-value Mat still shares its pixels with
    // the caller's, so the seeds are overwritten with the result.
    cv::grabCut(image, mask, cv::Rect(), background, foreground, iterations, cv::GC_INIT_WITH_MASK);
    return (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
}

} // namespace

std::optional<QImage> GrabCutSubjectLifter::lift(const QImage &picture) const
{
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1)
        return std::nullopt;
    try {
        const cv::Mat full = bgrOf(picture);

        // Coarse: where the subject is, from the border and the centre.
        const cv::Mat small = scaledTo(full, coarseSide);
        cv::Mat seeds(small.size(), CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
        cv::ellipse(
            seeds, cv::Point(small.cols / 2, small.rows / 2),
            cv::Size(std::max(1, int(small.cols * ellipseAxes)), std::max(1, int(small.rows * ellipseAxes))),
            0, 0, 360, cv::Scalar(cv::GC_PR_FGD), cv::FILLED);
        // Must come after the ellipse, as it overwrites whatever seed is already there.
        markBorder(seeds);
        const cv::Mat rough = grabCut(small, seeds, coarseIterations);
        // With no coarse subject the fine pass would have no foreground to start from.
        if (cv::countNonZero(rough) == 0)
            return std::nullopt;

        // Fine: only a band around the coarse outline is still open.
        const cv::Mat image = scaledTo(full, workingSide);
        const int width = image.cols, height = image.rows;
        cv::Mat outline;
        cv::resize(rough, outline, image.size(), 0, 0, cv::INTER_LINEAR);
        // Linear scaling leaves greys along the outline; the threshold makes it 0 or 255 again for
        // the erosion and dilation.
        outline = outline > 127;
        const cv::Mat reach =
            cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * edgeBand + 1, 2 * edgeBand + 1));
        cv::Mat inside, near;
        cv::erode(outline, inside, reach);
        cv::dilate(outline, near, reach);
        // Painted from the widest area to the narrowest, each over the last, so the order matters.
        // A pixel deep inside ends as certain foreground, one 3 pixels inside the outline as
        // probable foreground, one 3 pixels outside as probable background, and one far outside
        // stays certain background.
        cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(cv::GC_BGD));
        mask.setTo(cv::GC_PR_BGD, near);
        mask.setTo(cv::GC_PR_FGD, outline);
        mask.setTo(cv::GC_FGD, inside);
        markBorder(mask);
        const cv::Mat subject = grabCut(image, mask, fineIterations);

        cv::Mat labels, stats, centroids;
        const int count = cv::connectedComponentsWithStats(subject, labels, stats, centroids, 8, CV_32S);
        const double area = double(width) * height;
        cv::Mat kept(height, width, CV_8UC1, cv::Scalar(0));
        // Label 0 is the background, so counting starts at 1. On a 512 x 384 copy the area is
        // 196608, and a region needs at least 1967 pixels to stay.
        for (int label = 1; label < count; ++label) {
            if (stats.at<int>(label, cv::CC_STAT_AREA) >= smallestRegion * area)
                kept.setTo(255, labels == label);
        }
        // Measured after the small regions are gone. A region that stayed covers at least 1 %, so
        // the lower bound rejects the case where none did.
        const double share = cv::countNonZero(kept) / area;
        if (share < leastForeground || share > mostForeground)
            return std::nullopt;

        // Enlarging with linear interpolation gives the mask soft grey edges; at equal size the
        // values stay 0 or 255.
        cv::Mat grown;
        if (width == picture.width() && height == picture.height())
            grown = kept;
        else
            cv::resize(kept, grown, cv::Size(picture.width(), picture.height()), 0, 0, cv::INTER_LINEAR);
        QImage result(picture.width(), picture.height(), QImage::Format_Grayscale8);
        // Copied row by row because QImage pads its rows to four bytes and the matrix need not.
        for (int y = 0; y < result.height(); ++y)
            std::copy_n(grown.ptr<uchar>(y), result.width(), result.scanLine(y));
        return result;
    } catch (const cv::Exception &error) {
        throw SubjectLiftError(QString::fromStdString(error.what()));
    }
}

} // namespace quillet
