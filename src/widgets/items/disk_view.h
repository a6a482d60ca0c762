#pragma once

#include "core/protocol/now_playing.h"
#include "widgets/items/artwork_lookup.h"
#include "widgets/items/item_face.h"

#include <QImage>
#include <QSizeF>

#include <optional>

namespace quillet {

// One person's now-playing record: a vinyl disk whose label shows the cover
// turning with the track, over a small taped card naming the track or saying
// why nothing plays, ringed with a soft glow while that person is online.
// The record keeps its caches and the cover crossfade across updates, so the
// board hands one face new values with setInputs().
class DiskView final : public ItemFace {
public:
    static constexpr QSizeF size{220, 220};
    static constexpr double diskDiameter = 176;
    static constexpr double labelFraction = 0.46;
    static constexpr double pegFraction = 0.085;
    static constexpr double holeFraction = 0.055;
    static constexpr double maxCardWidth = 214;
    static constexpr double onlineRingOpacity = 0.5;
    // How long the online ring's spring is given frames.
    static constexpr double ringSettle = 1.0;

    struct Inputs {
        std::optional<NowPlaying> nowPlaying;
        QString partnerName;
        bool isOnline = false;
        bool isPaired = false;
        bool isMine = false;

        friend bool operator==(const Inputs &, const Inputs &) = default;
    };

    struct Lines {
        QString title;
        QString detail;
        friend bool operator==(const Lines &, const Lines &) = default;
    };

    // `images` may be null (no store: the plain label).
    DiskView(Inputs inputs, ArtworkLookup *images);

    // New values for the same record: a new cover crossfades over the old
    // one and the online ring springs, from the next frame on.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override;
    std::optional<Date> nextChange(const PaintContext &context) const override;

    // The card's title and detail for a sample or for why there is none.
    static Lines lines(const Inputs &inputs);
    // The groove diameters as fractions of the disk: 0.42 to 0.87 in steps of 0.075.
    static std::vector<double> grooveFractions();

private:
    void requestArtwork() const;
    std::optional<QImage> currentCover() const;
    const QImage &staticLayer(double deviceScale, bool withRing) const;
    const QImage &ringLayer(double deviceScale) const;
    // How far the online ring has come on, 0…1.
    double ringLevel(Date now, bool reduceMotion) const;
    bool ringMoving(Date now, bool reduceMotion) const;
    const QImage &topLayer(double deviceScale) const;
    const QImage &discFor(const QImage &cover, double deviceScale, QImage &cache, qint64 &key) const;
    QRectF labelRect() const;
    QRectF topRect() const;

    Inputs m_inputs;
    ArtworkLookup *m_images;

    // The cover fades in when it lands and over the previous one on a change
    // of cover; the previous disc turns on until the fade ends.
    mutable std::optional<Date> m_coverShownAt;
    std::optional<QImage> m_previousCover;
    std::optional<NowPlaying> m_previousSample;
    mutable std::optional<Date> m_changedAt;
    mutable bool m_coverChangePending = false;

    double m_ringFrom = 0;
    mutable std::optional<Date> m_ringChangedAt;
    mutable bool m_ringChangePending = false;

    mutable QImage m_static;
    mutable bool m_staticHasRing = false;
    mutable QImage m_ring;
    mutable double m_ringScale = 0;
    mutable QImage m_top;
    mutable double m_cacheScale = 0;
    mutable QImage m_disc;
    mutable qint64 m_discKey = 0;
    mutable QImage m_previousDisc;
    mutable qint64 m_previousDiscKey = 0;
};

} // namespace quillet
