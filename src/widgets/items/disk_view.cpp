/*
 * Draws a record whose label turns with the song's cover, above a taped card with two lines of
 * text. Whatever stays still is painted once into images at the device's scale, and each frame
 * lays them down in order: the still layer, the ring while it springs, the outgoing and incoming
 * covers, then the spindle. New inputs are compared with the old ones to drop the images they
 * outdate and to mark changes as pending; the next paint gives those changes their start time, and
 * the same times tell how long further frames are needed. The still layer and the spindle share
 * one remembered scale, so the still layer must be fetched first.
 */
#include "disk_view.h"

#include "design/elevation.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/paper.h"
#include "design/soft_shadow.h"
#include "design/tape_view.h"
#include "design/tokens.h"
#include "widgets/items/card_painting.h"
#include "widgets/items/turning_art.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace quillet {
namespace {

using CardPainting::TextLine;

constexpr double cardGap = 8;
constexpr double frameInterval = 1.0 / 60;

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

QImage blankLayer(QSizeF size, double deviceScale)
{
    QImage image((size * deviceScale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds whatever was in memory, so it is cleared before anything is drawn on it.
    image.fill(Qt::transparent);
    return image;
}

// A painter on a layer, drawing in points. The scale is set by hand rather
// than through the image's device pixel ratio, which QPainter never takes
// below 1: the editor shows the board smaller than its points.
void drawInPoints(QPainter &painter, double deviceScale)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(deviceScale, deviceScale);
}

struct CardLayout {
    TextLine title;
    TextLine detail;
    QRectF rect;
};

// Both lines are shortened to fit the widest card, then the card takes the wider of the two plus
// 10 points of padding on each side: texts of 90 and 120 give a card 140 wide, centred on the
// face.
CardLayout cardLayout(const DiskView::Lines &lines)
{
    const double maxText = DiskView::maxCardWidth - 4 - 20;
    const QFont titleFont = DS::display(16, QFont::Bold);
    const QFont detailFont = DS::body(11, QFont::DemiBold);
    TextLine title = TextLine::of(CardPainting::elided(lines.title, titleFont, maxText), titleFont);
    TextLine detail = TextLine::of(CardPainting::elided(lines.detail, detailFont, maxText), detailFont);
    const double width = std::max(title.width, detail.width) + 20;
    const double height = 5 + title.height() + 2 + detail.height() + 5;
    // Kept inside the face when the fonts' line heights run tall.
    const double top = std::min(DiskView::diskDiameter + cardGap, DiskView::size.height() - height);
    return {title, detail, QRectF((DiskView::size.width() - width) / 2, top, width, height)};
}

} // namespace

DiskView::DiskView(Inputs inputs, ArtworkLookup *images) : m_inputs(std::move(inputs)), m_images(images)
{
    // Asked for at once, so a cover can be on its way before the first paint.
    requestArtwork();
}

// Asks for a cover only when the lookup does not have it yet. It runs after every setInputs(), so
// a later sample of the same song asks again while the image is still missing. Without a lookup, a
// song or an artwork address it does nothing.
void DiskView::requestArtwork() const
{
    if (!m_images || !m_inputs.nowPlaying || !m_inputs.nowPlaying->artworkURL)
        return;
    const QUrl &url = *m_inputs.nowPlaying->artworkURL;
    if (isFetchableArtworkUrl(url) && !m_images->artwork(url))
        m_images->loadArtwork(url);
}

// Looked up afresh on each call and not kept, so an image that arrives between two paints is found
// by the next one. Having no value covers both a song without artwork and an image that is not
// there yet.
std::optional<QImage> DiskView::currentCover() const
{
    if (!m_images || !m_inputs.nowPlaying || !m_inputs.nowPlaying->artworkURL)
        return std::nullopt;
    const QUrl &url = *m_inputs.nowPlaying->artworkURL;
    if (!isFetchableArtworkUrl(url))
        return std::nullopt;
    return m_images->artwork(url);
}

void DiskView::setInputs(Inputs inputs)
{
    // No song and a song without artwork both give no value, so going from one to the other starts
    // no crossfade.
    const auto urlOf = [](const Inputs &in) {
        return in.nowPlaying ? in.nowPlaying->artworkURL : std::optional<QUrl>();
    };
    if (inputs.isOnline != m_inputs.isOnline) {
        // The ring springs from wherever it stands now.
        // The ring springs from where it stood, from the next frame on.
        m_ringFrom = inputs.isOnline ? 0 : 1;
        m_ringChangedAt.reset();
        m_ringChangePending = true;
    }
    // The card's text and its tape are painted into the still layer, and these are the inputs they
    // depend on. The ring needs no test here: staticLayer() compares it by itself.
    if (lines(inputs) != lines(m_inputs) || inputs.isMine != m_inputs.isMine)
        m_static = QImage();
    if (urlOf(inputs) != urlOf(m_inputs)) {
        // A new cover crossfades over the old one; a new sample of the same
        // cover changes nothing here.
        m_previousCover = currentCover();
        // Kept so that the outgoing cover goes on turning by its own song's position and not by
        // the new one's.
        m_previousSample = m_inputs.nowPlaying;
        m_changedAt.reset();
        m_coverChangePending = true;
        // The new cover's fade is timed from the frame on which its image is first there, which
        // may be well after the song changed.
        m_coverShownAt.reset();
    }
    m_inputs = std::move(inputs);
    requestArtwork();
}

// The order decides: a song is shown whether or not its owner is online, and my own disk never
// speaks of pairing or of coming online.
DiskView::Lines DiskView::lines(const Inputs &inputs)
{
    if (inputs.nowPlaying)
        return {inputs.nowPlaying->title, inputs.nowPlaying->artist};
    if (inputs.isMine)
        return {inputs.partnerName, QStringLiteral("waiting for a song")};
    if (!inputs.isPaired)
        return {QStringLiteral("waiting\u2026"), QStringLiteral("not connected yet")};
    if (!inputs.isOnline)
        return {QStringLiteral("waiting\u2026"), QStringLiteral("for them to come online")};
    return {inputs.partnerName, QStringLiteral("waiting for a song")};
}

std::vector<double> DiskView::grooveFractions()
{
    std::vector<double> fractions;
    // Seven circles as fractions of the disk's radius, from 0.42 to 0.42 + 6 × 0.075 = 0.87.
    for (int i = 0; i < 7; ++i)
        fractions.push_back(0.42 + 0.075 * i);
    return fractions;
}

QRectF DiskView::topRect() const
{
    // Leaves 6 points around the peg, room for the 4-point margin its shadow is painted with.
    const double side = diskDiameter * pegFraction + 12;
    return {size.width() / 2 - side / 2, diskDiameter / 2 - side / 2, side, side};
}

QRectF DiskView::labelRect() const
{
    const double d = diskDiameter * labelFraction;
    const QPointF centre(size.width() / 2, diskDiameter / 2);
    return {centre.x() - d / 2, centre.y() - d / 2, d, d};
}

const QImage &DiskView::ringLayer(double deviceScale) const
{
    // The glow depends on nothing but the scale, so no change of inputs has to drop it.
    if (!m_ring.isNull() && m_ringScale == deviceScale)
        return m_ring;
    // The glow: a 3-point ring in thread red, blurred with radius 4.
    m_ringScale = deviceScale;
    m_ring = blankLayer(size, deviceScale);
    {
        // The block ends this painter before the blur below works on the image's pixels.
        QPainter ring(&m_ring);
        drawInPoints(ring, deviceScale);
        ring.setPen(QPen(toQColor(DS::thread), 3));
        ring.drawEllipse(QRectF((size.width() - diskDiameter) / 2, 0, diskDiameter, diskDiameter));
    }
    // The blur counts in pixels of the layer, so its width in points is multiplied by the scale;
    // the glow then looks equally soft at every scale.
    SoftShadow::blur(m_ring, SoftShadow::sigmaFor(4) * deviceScale);
    return m_ring;
}

// Goes from m_ringFrom to the target along the motion curve: on the way from 1 to 0, a progress of
// 0.25 gives 1 + (0 − 1) × 0.25 = 0.75. With no change timed, or with less motion, it is the
// target itself.
double DiskView::ringLevel(Date now, bool reduceMotion) const
{
    const double target = m_inputs.isOnline ? 1 : 0;
    if (!m_ringChangedAt || reduceMotion)
        return target;
    const double progress = DS::Motion::arrival.value(now.secondsSince(*m_ringChangedAt));
    return m_ringFrom + (target - m_ringFrom) * progress;
}

bool DiskView::ringMoving(Date now, bool reduceMotion) const
{
    // False until paint() has timed the change, and false again after ringSettle seconds; from
    // then on the ring is drawn as part of the still layer.
    return !reduceMotion && m_ringChangedAt && now.secondsSince(*m_ringChangedAt) < ringSettle;
}

// Rebuilt when the scale or the ring differs from what was last painted, or when setInputs() has
// emptied it. The parts are painted from the bottom up, so their order matters.
const QImage &DiskView::staticLayer(double deviceScale, bool withRing) const
{
    if (!m_static.isNull() && m_cacheScale == deviceScale && m_staticHasRing == withRing)
        return m_static;
    // The spindle's image was made for the scale about to be overwritten. It is emptied here
    // because topLayer() compares with the same field and would otherwise take the old image for a
    // current one.
    if (m_cacheScale != deviceScale)
        m_top = QImage();
    m_cacheScale = deviceScale;
    m_staticHasRing = withRing;
    m_static = blankLayer(size, deviceScale);
    QPainter painter(&m_static);
    drawInPoints(painter, deviceScale);
    const QRectF disk((size.width() - diskDiameter) / 2, 0, diskDiameter, diskDiameter);
    const QPointF centre = disk.center();
    const double r = diskDiameter / 2;

    SoftShadow::paintElevated(painter, disk.adjusted(-1, -1, 1, 1), boardElevation(false, false, false),
                              [&](QPainter &p) {
                                  p.setRenderHint(QPainter::Antialiasing);
                                  p.setPen(Qt::NoPen);
                                  p.setBrush(rgb(23, 21, 20));
                                  p.drawEllipse(disk);
                              });
    // The record face: start radius 4, end radius 88.
    QRadialGradient face(centre, r);
    // Qt's gradient starts at the centre, so the inner radius becomes a fraction: 4 / 88 ≈ 0.045,
    // with the middle stop at about 0.523. The extra stop at 0 keeps the innermost part one flat
    // colour.
    const double start = 4 / r;
    face.setColorAt(start, rgb(28, 26, 25));
    face.setColorAt(start + (1 - start) / 2, rgb(46, 42, 40));
    face.setColorAt(1, rgb(23, 21, 20));
    face.setColorAt(0, rgb(28, 26, 25));
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawEllipse(disk);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.055f), 0.75));
    for (double f : grooveFractions())
        painter.drawEllipse(centre, f * r, f * r);

    // The sheen turns clockwise from −40°; Qt's conical gradient runs the
    // other way, so its stops are mirrored.
    QConicalGradient sheen(centre, 40);
    const std::array<std::pair<double, double>, 7> stops = {
        {{0, 0}, {0.09, 0.1}, {0.2, 0}, {0.5, 0}, {0.59, 0.07}, {0.7, 0}, {1, 0}}};
    // The stop at 0.09 goes to 0.91, which is the same place counted the other way round.
    for (const auto &[at, alpha] : stops)
        sheen.setColorAt(1 - at, QColor::fromRgbF(1, 1, 1, float(alpha)));
    QPainterPath ring;
    // With this rule the inner circle is a hole, so the sheen lies on the vinyl and leaves the
    // label alone.
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(disk);
    ring.addEllipse(labelRect());
    painter.fillPath(ring, sheen);

    // The plain label the cover turns on.
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(DS::threadSoft));
    painter.drawEllipse(labelRect());

    if (withRing) {
        painter.setOpacity(onlineRingOpacity);
        painter.drawImage(QRectF(QPointF(0, 0), size), ringLayer(deviceScale));
        // Put back before the card is painted, which would otherwise be as faint as the ring.
        painter.setOpacity(1);
    }

    // The label card, taped at its top corners.
    const CardLayout card = cardLayout(lines(m_inputs));
    SoftShadow::paintLayerUncached(painter, card.rect.adjusted(-4, -4, 4, 4),
                                   {Shadow{Rgba::black(0.14), 1.2, 0, 0.7}}, [&](QPainter &p) {
                                       p.setRenderHint(QPainter::Antialiasing);
                                       p.setPen(Qt::NoPen);
                                       p.setBrush(toQColor(Paper::cream));
                                       p.drawRoundedRect(card.rect, 2, 2);
                                   });
    const double titleBaseline = card.rect.top() + 5 + card.title.ascent;
    CardPainting::drawLine(painter, card.title,
                           {card.rect.center().x() - card.title.width / 2, titleBaseline}, toQColor(DS::ink));
    CardPainting::drawLine(painter, card.detail,
                           {card.rect.center().x() - card.detail.width / 2,
                            titleBaseline + card.title.descent + 2 + card.detail.ascent},
                           toQColor(DS::inkMuted));
    const bool mine = m_inputs.isMine;
    const QString style = mine ? QStringLiteral("pin1") : QStringLiteral("pin2");
    // Each strip sits in the card's top corner and is then nudged out by
    // (∓14, −8), so its centre lands 3 points inside the corner.
    constexpr double tapeLength = 34;
    // The left strip moves 34 / 2 − 14 = 3 points to the right and the right one 3 to the left.
    // Angles and tape style depend on whose disk it is, which is why a change of isMine empties
    // this layer.
    for (const auto &[corner, angle, seed, dx] :
         {std::tuple{card.rect.topLeft(), mine ? -44.0 : -37.0, mine ? 7u : 11u, tapeLength / 2 - 14},
          std::tuple{card.rect.topRight(), mine ? 43.0 : 35.0, mine ? 13u : 17u, 14 - tapeLength / 2}}) {
        const QPointF at = corner + QPointF(dx, TapeView::thickness / 2 - 8);
        painter.save();
        painter.translate(at);
        // Applied after the move, so it shrinks the strip about its own centre without shifting it
        // from the corner.
        painter.scale(0.55, 0.55);
        TapeView(style, angle, seed, tapeLength).paint(painter, QPointF(0, 0));
        painter.restore();
    }
    return m_static;
}

const QImage &DiskView::topLayer(double deviceScale) const
{
    // Relies on m_cacheScale, which staticLayer() sets and this method does not, so staticLayer()
    // has to run first in each paint.
    if (!m_top.isNull() && m_cacheScale == deviceScale)
        return m_top;
    // Only the spindle's surroundings: the layer is drawn on every frame.
    const QPointF centre(size.width() / 2, diskDiameter / 2);
    m_top = blankLayer(topRect().size(), deviceScale);
    QPainter painter(&m_top);
    drawInPoints(painter, deviceScale);
    // The image covers just topRect(); moving the origin lets the code below use the face's own
    // coordinates.
    painter.translate(-topRect().topLeft());
    const double hole = diskDiameter * holeFraction / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgb(14, 13, 12));
    painter.drawEllipse(centre, hole, hole);

    const double peg = diskDiameter * pegFraction;
    const QRectF pegRect(centre.x() - peg / 2, centre.y() - peg / 2, peg, peg);
    SoftShadow::paintLayerUncached(
        painter, pegRect.adjusted(-4, -4, 4, 4), {Shadow{Rgba::black(0.35), 1.2, 0, 0.8}}, [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            // The centre lies up and to the left of the peg's middle, so the brass looks lit from
            // that side.
            QRadialGradient brass(pegRect.left() + 0.36 * peg, pegRect.top() + 0.32 * peg, 9.2752);
            brass.setColorAt(0, toQColor(DS::pegBrass[0]));
            brass.setColorAt(0.5, toQColor(DS::pegBrass[1]));
            brass.setColorAt(1, toQColor(DS::pegBrass[2]));
            p.setBrush(brass);
            p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.25f), 0.6));
            p.drawEllipse(pegRect);
        });

    return m_top;
}

// Cuts a cover to a round image and keeps it until the cover or the size changes. The caller
// passes the cache and its key, so the incoming and outgoing covers each have their own pair and
// do not push each other out on every frame of a crossfade.
const QImage &DiskView::discFor(const QImage &cover, double deviceScale, QImage &cache, qint64 &key) const
{
    // Rounded up, so the disc has at least as many pixels across as the label it fills.
    const int diameter = int(std::ceil(labelRect().width() * deviceScale));
    if (cache.isNull() || key != cover.cacheKey() || cache.width() != diameter) {
        cache = TurningArt::disc(cover, diameter);
        key = cover.cacheKey();
    }
    return cache;
}

void DiskView::paint(QPainter &painter, QSizeF, const PaintContext &context) const
{
    // Changes start their fades on the first frame that shows them.
    if (m_ringChangePending) {
        m_ringChangePending = false;
        m_ringChangedAt = context.now;
    }
    if (m_coverChangePending) {
        m_coverChangePending = false;
        m_changedAt = context.now;
    }
    // A scale of zero or less would give layers without pixels, so it counts as 1.
    const double deviceScale = context.deviceScale > 0 ? context.deviceScale : 1;
    // With motion held (less motion asked for, or the board unseen or
    // resting) no frames follow, so fades are drawn as they end.
    const bool held = context.reduceMotion || context.animationsPaused;
    painter.save();
    // While the online ring springs it is drawn on its own; at rest it is
    // part of the still layer.
    const bool ringMoves = ringMoving(context.now, held);
    // The cached layers are made at the device's scale: copied, not resampled.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The ring goes into the still layer only when online and at rest. Coming online, the layer
    // takes the ring in when the spring ends; going offline, it loses the ring when the spring
    // begins.
    painter.drawImage(QRectF(QPointF(0, 0), size), staticLayer(deviceScale, !ringMoves && m_inputs.isOnline));
    if (ringMoves) {
        painter.setOpacity(onlineRingOpacity * std::clamp(ringLevel(context.now, false), 0.0, 1.0));
        painter.drawImage(QRectF(QPointF(0, 0), size), ringLayer(deviceScale));
        painter.setOpacity(1);
    }

    const QRectF label = labelRect();
    const double fadeLength = DS::Motion::artworkCrossfade.duration;
    const auto cover = currentCover();
    double coverOpacity = 0;
    if (cover) {
        // The time of the first frame that has the image. It stays until the artwork address
        // changes, so new samples of the same cover do not fade it in again.
        if (!m_coverShownAt)
            m_coverShownAt = context.now;
        coverOpacity =
            held ? 1 : DS::Motion::artworkCrossfade.value(context.now.secondsSince(*m_coverShownAt));
    }
    // Drawn before the new cover, so that one comes to lie on top. If the new image is still
    // missing when this fade ends, the plain label in the still layer shows.
    if (m_previousCover && m_changedAt && context.now.secondsSince(*m_changedAt) < fadeLength && !held) {
        const double out = 1 - DS::Motion::artworkCrossfade.value(context.now.secondsSince(*m_changedAt));
        TurningArt::paint(painter, label,
                          discFor(*m_previousCover, deviceScale, m_previousDisc, m_previousDiscKey),
                          TurningArt::angle(m_previousSample, context.now), out);
    }
    if (cover)
        TurningArt::paint(painter, label, discFor(*cover, deviceScale, m_disc, m_discKey),
                          TurningArt::angle(m_inputs.nowPlaying, context.now), coverOpacity);

    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Drawn last, so the peg covers the middle of the turning label.
    painter.drawImage(topRect(), topLayer(deviceScale));
    painter.restore();
}

std::optional<Date> DiskView::nextChange(const PaintContext &context) const
{
    // No frames are wanted while animations are paused, and paint() draws fades at their end in
    // that case.
    if (context.animationsPaused)
        return std::nullopt;
    std::optional<Date> next;
    const double fadeLength = DS::Motion::artworkCrossfade.duration;
    const bool fadingIn = m_coverShownAt && context.now.secondsSince(*m_coverShownAt) < fadeLength;
    const bool fadingOut =
        m_previousCover && m_changedAt && context.now.secondsSince(*m_changedAt) < fadeLength;
    // Less motion drops the frames of the fades and the ring, but not those of the turning label,
    // which is asked about separately below.
    if (!context.reduceMotion && (fadingIn || fadingOut || ringMoving(context.now, false)))
        next = context.now.addingSeconds(frameInterval);
    // The label turns only when a cover is on it.
    if (currentCover()) {
        const auto frame = TurningArt::nextFrame(m_inputs.nowPlaying, context.animationsPaused, context.now);
        // The earlier of the two wins, so a slow step of the label does not hold up a running
        // fade.
        if (frame && (!next || *frame < *next))
            next = frame;
    }
    return next;
}

} // namespace quillet
