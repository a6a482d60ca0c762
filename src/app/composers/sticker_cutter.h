#pragma once

#include "app/composers/subject_lifter.h"
#include "core/support/described_error.h"

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace quillet {

// Turns the bytes of a photo into a die-cut sticker: the subject alone with a
// smooth white border on a transparent ground, cropped close, at most 800
// pixels on its longer side, as an image and as PNG bytes.
//
// The subject is the picture's own cut when it already has transparency (its
// alpha is the mask, and an existing white edge gets no second border);
// otherwise the lifter finds it.
class StickerCutter {
public:
    struct Sticker {
        QImage image; // premultiplied ARGB, transparent around the border
        QByteArray png;

        // Pixel width over height, the height counted as at least 1.
        double aspect() const;
    };

    enum class Failure { unreadable, noSubject };

    class Error : public DescribedError {
    public:
        explicit Error(Failure failure);
        Failure failure() const { return m_failure; }

    private:
        Failure m_failure;
    };

    // The found subject: a grey mask over the picture's pixels (255 stays,
    // 0 goes), its bounding box (origin top-left) and whether the picture's
    // own cut already wears a white edge.
    struct Cut {
        QImage mask;
        QRect box;
        bool hasOwnEdge = false;
    };

    static constexpr int thumbnailSide = 1600;
    static constexpr int largestSide = 800;
    static constexpr int smallestShrinkSide = 320;
    static constexpr qsizetype pngBudget = 1'800'000;

    explicit StickerCutter(std::shared_ptr<const SubjectLifter> lifter);
    // With the OpenCV lifter.
    StickerCutter();

    // Runs the cut on a worker thread and hands back the sticker; throws
    // Error or SubjectLiftError. The caller's thread is never blocked.
    QCoro::Task<Sticker> cut(QByteArray bytes) const;

    // The whole cut, synchronously, on the calling thread.
    Sticker cutNow(const QByteArray &bytes) const;

    // The steps, public so each can be checked on its own.
    // The picture decoded with its orientation applied and at most
    // `thumbnailSide` pixels on its longer side; Qt's allocation limit stays.
    static std::optional<QImage> decodeThumbnail(const QByteArray &bytes);
    // The picture's own cut; nothing when it has no alpha or is mostly
    // opaque; throws noSubject when its opaque part is too small.
    static std::optional<Cut> ownCut(const QImage &picture);
    // The 3-4 chamfer test for a white band just inside the opaque edge,
    // over premultiplied RGBA bytes (Format_RGBA8888_Premultiplied).
    static bool hasWhiteEdge(const uchar *rgba, int width, int height, qsizetype bytesPerLine, int ring);
    // The bounding box of the mask pixels above one half; nothing when none.
    static std::optional<QRect> subjectBox(const QImage &mask);
    // Brings a finished crop under the PNG budget: at most 800 pixels on its
    // longer side, then 15 % smaller per try while the PNG is too large,
    // down to 320. Each try scales the given crop, never an earlier try.
    // `sidesTried` receives the longer side of every try.
    static Sticker sizeAndEncode(const QImage &crop, qsizetype budget = pngBudget,
                                 std::vector<int> *sidesTried = nullptr);

private:
    Cut liftedSubject(const QImage &picture) const;
    static QImage compose(const QImage &picture, const Cut &cut);

    std::shared_ptr<const SubjectLifter> m_lifter;
};

} // namespace quillet
