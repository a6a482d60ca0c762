/*
 * Draws the two people of a board as overlapping faces, straight from the model. Nothing is
 * cached: faces builds both from the current presence and the image store at each paint, and the
 * model's and the store's signals only ask for a new layout and repaint. The widget keeps a
 * reference to the model and a plain pointer to the store.
 */
#include "together_badge.h"

#include "app/model/app_model.h"
#include "widgets/support/board_image_store.h"

#include <QPainter>

#include <cmath>

namespace quillet {

std::pair<PersonFace::Face, PersonFace::Face> TogetherBadge::faces(const AppModel &model, double size,
                                                                   const BoardImageStore *images)
{
    const BoardPresence &presence = model.presence();
    const PartnerID mine = model.mySlot();
    const PartnerID theirs = model.partner();
    const bool paired = presence.isPaired(theirs);
    const auto face = [&](PartnerID slot) {
        // A null image makes PersonFace::paint fall back to the initial.
        return images ? images->imageForFace(slot).value_or(QImage()) : QImage();
    };
    PersonFace::Face me{presence.name(mine), face(mine), false, size, false};
    // paired also becomes showsPresence, which paintEvent reads as "has joined" when it picks the
    // opacity.
    PersonFace::Face them{presence.name(theirs), paired ? face(theirs) : QImage(), presence.isOnline(theirs),
                          size, paired};
    return {me, them};
}

TogetherBadge::TogetherBadge(AppModel &model, double size, const BoardImageStore *images, QWidget *parent)
    : QWidget(parent), m_model(model), m_size(size), m_images(images)
{
    setAttribute(Qt::WA_TranslucentBackground);
    const auto refresh = [this] {
        updateGeometry();
        update();
    };
    connect(&model, &AppModel::presenceChanged, this, refresh);
    connect(&model, &AppModel::tokenChanged, this, refresh);
    if (images)
        connect(images, &BoardImageStore::facesChanged, this, refresh);
}

QSize TogetherBadge::sizeHint() const
{
    const double ring = PersonFace::ringWidth(m_size);
    // At size 28 the width is 48.16 + 1.68 + 2.8, rounded up to 53, plus 2: 55 by 35 in all.
    return {int(std::ceil(m_size * (2 - 0.28) + ring + 0.1 * m_size)) + 2,
            int(std::ceil(m_size + ring + 0.1 * m_size)) + 2};
}

double TogetherBadge::facesOffset(double size)
{
    return PersonFace::ringWidth(size) / 2 + 1;
}

void TogetherBadge::paintEvent(QPaintEvent *)
{
    const auto [me, them] = faces(m_model, m_size, m_images);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double margin = facesOffset(m_size);
    painter.translate(margin, margin);
    PersonFace::paint(painter, me);
    // This adds to the margin already applied. At size 28 the second face starts 20.16 further
    // right and covers the first one's edge.
    painter.translate(m_size * (1 - 0.28), 0);
    // Until they have joined, their face is only a promise.
    painter.setOpacity(them.showsPresence ? 1.0 : 0.55);
    PersonFace::paint(painter, them);
}

} // namespace quillet
