/*
 * Lays a modal question over its host widget and reports one yes or no. The constructor pictures
 * and blurs the host, covers it, then starts the entrance; from there painting follows the card's
 * progress, so dimming, blur and card arrive together. Both buttons, a press outside the card and
 * Escape all go through answer(), which lets the first one through. The card does not hide or
 * delete itself after answering: that is left to whoever receives the signal.
 */
#include "confirmation_card.h"

#include "app/menus/appear_effect.h"
#include "app/onboarding/card_parts.h"
#include "app/onboarding/glass_button.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/soft_shadow.h"
#include "design/tokens.h"
#include "widgets/support/animation_driver.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace quillet {

namespace {
constexpr int cardWidth = 380;
}

ConfirmationCard::ConfirmationCard(const Words &words, AnimationDriver &driver, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("confirmation"));
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    const int room = GlassCard::shadowRoom;
    m_card = new GlassCard(26, this);
    // The widget is wider than the glass by the shadow room on both sides, so the glass itself
    // comes out at cardWidth.
    m_card->setFixedWidth(cardWidth + 2 * room);
    auto *column = new QVBoxLayout(m_card);
    // The room is split unevenly, half above and one and a half below. paintEvent cuts the same
    // shares off to find the glass, so the two must change together.
    column->setContentsMargins(room + 28, room / 2 + 26, room + 28, room * 3 / 2 + 22);
    column->setSpacing(10);
    // The other person's name is in the words: plain text only.
    column->addWidget(CardParts::text(words.title, DS::display(24, QFont::Bold), DS::Glass::ink, m_card));
    column->addWidget(CardParts::text(words.message, DS::body(12.5), DS::Glass::inkMuted, m_card));
    column->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    using Style = GlassButtonStyle;
    auto *action = new GlassButton(words.action, Style(Style::Weight::primary, Style::ControlSize::regular), m_card);
    auto *keep = new GlassButton(words.keep, Style(Style::Weight::quiet, Style::ControlSize::regular), m_card);
    action->setObjectName(QStringLiteral("confirm"));
    keep->setObjectName(QStringLiteral("keep"));
    buttons->addWidget(action);
    buttons->addWidget(keep);
    buttons->addStretch();
    column->addLayout(buttons);
    outer->addWidget(m_card);
    m_action = action;
    m_keep = keep;
    connect(action, &QAbstractButton::clicked, this, [this] { answer(true); });
    connect(keep, &QAbstractButton::clicked, this, [this] { answer(false); });

    // It covers its host whole, and follows its size.
    if (parent) {
        // Taken before show(): this widget is already a child of the host, and once visible it
        // would be in its own picture.
        m_blurred = parent->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The image is in device pixels, so the radius grows with the screen's ratio: 12 at ratio
        // 1, 24 at ratio 2.
        SoftShadow::blur(m_blurred, 12 * m_blurred.devicePixelRatio());
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    show();
    raise();
    keep->setFocus(); // Return on a question that was not read keeps things as they are
    AppearEffect::run(m_card, true, 0.96, DS::Glass::appear, driver);
    // The dimming comes in with the card.
    driver.add(AnimationDriver::Cadence::frame, this, [this](Date) {
        // Repaints before looking at the effect, so the tick that finds it gone still draws the
        // final state.
        update();
        return m_card->graphicsEffect() != nullptr;
    });
}

void ConfirmationCard::answer(bool confirmed)
{
    if (m_answered)
        return;
    // Set before the signal goes out, so a receiver that causes a second answer while handling the
    // first is stopped by the check above.
    m_answered = true;
    emit answered(confirmed);
}

bool ConfirmationCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is only observed; passing it on lets the host handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void ConfirmationCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The page steps back behind the question, with the card.
    const double shown = std::clamp(AppearEffect::progressOf(m_card), 0.0, 1.0);
    QColor dim = toQColor(DS::Glass::ink);
    dim.setAlphaF(0.16 * shown);
    painter.fillRect(rect(), dim);
    if (m_blurred.isNull())
        return;
    // Under the card's glass (inside its shadow room), the page blurred.
    const int room = GlassCard::shadowRoom;
    const QRectF glass = QRectF(m_card->geometry()).adjusted(room, room / 2.0, -room, -room * 1.5);
    QPainterPath shape;
    shape.addRoundedRect(glass, 26, 26);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape);
    painter.setOpacity(shown);
    // Stretched to the present size, since the picture is not taken again when the host is
    // resized.
    painter.drawImage(QRectF(rect()), m_blurred);
}

void ConfirmationCard::mousePressEvent(QMouseEvent *event)
{
    // The card's rectangle includes its shadow room, so a press on the shadow does not count as
    // outside.
    if (!m_card->geometry().contains(event->position().toPoint()))
        answer(false);
    // Accepted in either case, so the press does not travel on to the host underneath.
    event->accept();
}

void ConfirmationCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        answer(false);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quillet
