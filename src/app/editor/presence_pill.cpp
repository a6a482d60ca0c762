#include "presence_pill.h"

#include "app/model/app_model.h"
#include "app/pairing/board_membership.h"
#include "design/fonts.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/tokens.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace quillet {

namespace {
const QString heart = QStringLiteral(" ♥");
}

QString PresencePill::line(const Inputs &in)
{
    if (in.connectionRejected)
        return QStringLiteral("this mac is off the board · come back");
    if (in.arrival) {
        const QString name = in.arrival->partnerName.isEmpty() ? in.partnerName : in.arrival->partnerName;
        switch (in.arrival->status) {
        case Arrival::Status::joined:
            return QStringLiteral("you're with ") + name + heart;
        case Arrival::Status::rejoined:
            return QStringLiteral("back on the board with ") + name + heart;
        case Arrival::Status::already:
            return QStringLiteral("you're already together") + heart;
        }
    }
    if (in.showsReconnecting)
        return QStringLiteral("reconnecting…");
    if (!in.partnerPaired)
        return QStringLiteral("bring them over");
    if (in.lastSendQueued)
        return QStringLiteral("sends as soon as you're online");
    return in.partnerName + (in.partnerOnline ? QStringLiteral("'s here") : QStringLiteral("'s away"));
}

PresencePill::PresencePill(AppModel &model, std::function<void()> onOpen,
                           std::function<void(double, std::function<void()>)> after, QWidget *parent)
    : QWidget(parent), m_model(model), m_onOpen(std::move(onOpen)), m_after(std::move(after))
{
    setFixedHeight(48);
    for (auto signal : {&AppModel::connectionRejectedChanged, &AppModel::presenceChanged,
                        &AppModel::lastSendQueuedChanged, &AppModel::tokenChanged})
        connect(&model, signal, this, qOverload<>(&QWidget::update));
    connect(&model.membership(), &BoardMembership::arrivalChanged, this, qOverload<>(&QWidget::update));
    connect(&model, &AppModel::connectionChanged, this, &PresencePill::watchConnection);
    connect(&model, &AppModel::tokenChanged, this, &PresencePill::watchConnection);
    m_wasDown = !isDown(); // so the first watch starts the wait
    watchConnection();
}

bool PresencePill::isDown() const
{
    return m_model.token().has_value() && !(m_model.connection() == ConnectionState::connected());
}

void PresencePill::watchConnection()
{
    const bool down = isDown();
    if (down == m_wasDown)
        return;
    m_wasDown = down;
    const quint64 generation = ++m_downGeneration;
    m_showsReconnecting = false;
    update();
    if (!down)
        return;
    QPointer<PresencePill> self(this);
    m_after(reconnectingAfter, [self, generation] {
        if (!self || self->m_downGeneration != generation)
            return;
        self->m_showsReconnecting = true;
        self->update();
    });
}

PresencePill::Inputs PresencePill::inputs() const
{
    const BoardPresence &presence = m_model.presence();
    const PartnerID partner = m_model.partner();
    Inputs in;
    in.connectionRejected = m_model.connectionRejected();
    if (const auto &arrival = m_model.membership().arrival()) {
        using Status = PairingJoined::Status;
        in.arrival =
            Arrival{arrival->partnerName, arrival->status == Status::rejoined  ? Arrival::Status::rejoined
                                          : arrival->status == Status::already ? Arrival::Status::already
                                                                               : Arrival::Status::joined};
    }
    in.showsReconnecting = m_showsReconnecting;
    in.partnerPaired = presence.isPaired(partner);
    in.lastSendQueued = m_model.lastSendQueued();
    in.partnerOnline = presence.isOnline(partner);
    in.partnerName = presence.name(partner);
    return in;
}

void PresencePill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Inputs in = inputs();
    const QString text = line(in);
    const QFont font = DS::display(16, QFont::Bold);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text);
    const double face = 28;
    const double pillWidth = 10 + face + 9 + textWidth + 16;
    const QRectF pill((width() - pillWidth) / 2, (height() - 40) / 2.0, pillWidth, 40);
    GlassSurface::paint(painter, GlassSurface::capsule(pill), GlassRole::regular());

    // The other person's face: the initial on a disc, dimmed until paired.
    const QRectF disc(pill.left() + 10, pill.center().y() - face / 2, face, face);
    painter.setOpacity(in.partnerPaired ? 1.0 : 0.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(DS::threadSoft));
    painter.drawEllipse(disc);
    painter.setPen(toQColor(DS::thread));
    painter.setFont(DS::display(13, QFont::Bold));
    painter.drawText(disc, Qt::AlignCenter, in.partnerName.left(1).toUpper());
    if (in.partnerPaired && !in.connectionRejected) {
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(in.partnerOnline ? QColor(0x5d, 0xb8, 0x6a) : toQColor(DS::inkMuted));
        painter.drawEllipse(QRectF(disc.right() - 9, disc.bottom() - 9, 9, 9));
    }
    painter.setOpacity(1);

    painter.setFont(font);
    QRectF words(disc.right() + 9, pill.top(), textWidth + 4, pill.height());
    if (text.endsWith(heart)) {
        const QString body = text.chopped(heart.size());
        painter.setPen(toQColor(DS::Glass::ink));
        painter.drawText(words, Qt::AlignVCenter | Qt::AlignLeft, body);
        painter.setPen(toQColor(DS::thread));
        painter.drawText(words.adjusted(metrics.horizontalAdvance(body), 0, 0, 0),
                         Qt::AlignVCenter | Qt::AlignLeft, heart);
    } else {
        painter.setPen(toQColor(DS::Glass::ink));
        painter.drawText(words, Qt::AlignVCenter | Qt::AlignLeft, text);
    }
}

void PresencePill::mouseReleaseEvent(QMouseEvent *)
{
    if (m_onOpen)
        m_onOpen();
}

} // namespace quillet
