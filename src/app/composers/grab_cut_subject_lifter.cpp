#include "grab_cut_subject_lifter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

cv::Mat rgbOf(const QImage &picture, int width, int height)
{
    // Flattened on white: a transparent corner reads as light background.
    QImage rgb(picture.size(), QImage::Format_RGB888);
    rgb.fill(Qt::white);
    {
        QImage source = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        for (int y = 0; y < source.height(); ++y) {
            const uchar *in = source.constScanLine(y);
            uchar *out = rgb.scanLine(y);
            for (int x = 0; x < source.width(); ++x) {
                const int a = in[4 * x + 3];
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = uchar(in[4 * x + c] + (255 - a));
            }
        }
    }
    cv::Mat full(rgb.height(), rgb.width(), CV_8UC3, rgb.bits(), size_t(rgb.bytesPerLine()));
    cv::Mat small;
    if (width == rgb.width() && height == rgb.height())
        small = full.clone();
    else
        cv::resize(full, small, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    cv::Mat bgr;
    cv::cvtColor(small, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

} // namespace

std::optional<QImage> GrabCutSubjectLifter::lift(const QImage &picture) const
{
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1)
        return std::nullopt;
    try {
        const double longer = std::max(picture.width(), picture.height());
        const double factor = std::min(1.0, workingSide / longer);
        const int width = std::max(1, int(std::lround(picture.width() * factor)));
        const int height = std::max(1, int(std::lround(picture.height() * factor)));
        cv::Mat image = rgbOf(picture, width, height);

        cv::Mat mask(height, width, CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
        cv::ellipse(mask, cv::Point(width / 2, height / 2),
                    cv::Size(std::max(1, int(width * ellipseAxes)), std::max(1, int(height * ellipseAxes))),
                    0, 0, 360, cv::Scalar(cv::GC_PR_FGD), cv::FILLED);
        const int bandX = std::max(1, int(std::ceil(width * borderBand)));
        const int bandY = std::max(1, int(std::ceil(height * borderBand)));
        mask.rowRange(0, std::min(bandY, height)).setTo(cv::GC_BGD);
        mask.rowRange(std::max(0, height - bandY), height).setTo(cv::GC_BGD);
        mask.colRange(0, std::min(bandX, width)).setTo(cv::GC_BGD);
        mask.colRange(std::max(0, width - bandX), width).setTo(cv::GC_BGD);

        // GrabCut seeds its colour models from the thread's generator.
        cv::theRNG() = cv::RNG(0x5eed);
        cv::Mat background, foreground;
        cv::grabCut(image, mask, cv::Rect(), background, foreground, iterations, cv::GC_INIT_WITH_MASK);

        cv::Mat subject = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
        cv::Mat labels, stats, centroids;
        const int count = cv::connectedComponentsWithStats(subject, labels, stats, centroids, 8, CV_32S);
        const double area = double(width) * height;
        cv::Mat kept(height, width, CV_8UC1, cv::Scalar(0));
        for (int label = 1; label < count; ++label) {
            if (stats.at<int>(label, cv::CC_STAT_AREA) >= smallestRegion * area)
                kept.setTo(255, labels == label);
        }
        const double share = cv::countNonZero(kept) / area;
        if (share < leastForeground || share > mostForeground)
            return std::nullopt;

        cv::Mat grown;
        if (width == picture.width() && height == picture.height())
            grown = kept;
        else
            cv::resize(kept, grown, cv::Size(picture.width(), picture.height()), 0, 0, cv::INTER_LINEAR);
        QImage result(picture.width(), picture.height(), QImage::Format_Grayscale8);
        for (int y = 0; y < result.height(); ++y)
            std::copy_n(grown.ptr<uchar>(y), result.width(), result.scanLine(y));
        return result;
    } catch (const cv::Exception &error) {
        throw SubjectLiftError(QString::fromStdString(error.what()));
    }
}

} // namespace quillet
