/*
 * Sums up the app model's state in one line of text and paints it in a glass capsule beside the
 * partner's face. Model signals lead to followLine(), which works the line out again through
 * inputs() and line() and starts a crossfade when the words differ. Connection changes pass
 * through watchConnection() first, which holds back the reconnecting line until the link has been
 * down for a while. A click and the accessible press run the same callback.
 */
#include "presence_pill.h"

#include "app/media/app_media.h"
#include "app/model/app_model.h"
#include "app/onboarding/person_face.h"
#include "app/onboarding/together_badge.h"
#include "app/pairing/board_membership.h"
#include "design/fonts.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/tokens.h"
#include "widgets/support/board_image_store.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace quillet {

namespace {
// Shared by line() and paintEvent(), which recognises a heart line by this exact ending, leading
// space included.
const QString heart = QStringLiteral(" ♥");
}

// The result depends on the argument alone, and the order of the tests is the priority: a rejected
// connection hides an arrival, and an arrival hides the reconnecting line. With a send queued but
// no partner paired, the answer is "bring them over".
QString PresencePill::line(const Inputs &in)
{
    if (in.connectionRejected)
        return QStringLiteral("this computer is off the board · come back");
    if (in.arrival) {
        // An arrival can come without a name; the presence's name then fills in.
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
    if (in.outboxTrouble)
        return QStringLiteral("holding your changes · this computer can't save them yet");
    if (in.tokenOnlyInMemory)
        return QStringLiteral("unlock your keyring so this computer remembers the board");
    if (in.showsReconnecting)
        return QStringLiteral("reconnecting…");
    if (!in.partnerPaired)
        return QStringLiteral("bring them over");
    if (in.lastSendQueued)
        return QStringLiteral("sends as soon as you're online");
    return in.partnerName + (in.partnerOnline ? QStringLiteral("'s here") : QStringLiteral("'s away"));
}

PresencePill::PresencePill(AppModel &model, std::function<void()> onOpen,
                           std::function<void(double, std::function<void()>)> after, QWidget *parent,
                           AnimationDriver *driver)
    : QWidget(parent), m_model(model), m_onOpen(std::move(onOpen)), m_after(std::move(after)),
      m_motion(*this, driver ? *driver : AnimationDriver::shared())
{
    setFixedHeight(48);
    setToolTip(TogetherBadge::tooltip);
    // connectionChanged is not in this list because watchConnection() calls followLine() itself
    // when the link goes up or down.
    for (auto signal : {&AppModel::connectionRejectedChanged, &AppModel::presenceChanged,
                        &AppModel::lastSendQueuedChanged, &AppModel::tokenChanged,
                        &AppModel::outboxTroubleChanged, &AppModel::tokenOnlyInMemoryChanged})
        connect(&model, signal, this, &PresencePill::followLine);
    connect(&model.membership(), &BoardMembership::arrivalChanged, this, &PresencePill::followLine);
    // A new face leaves the words as they are, so a repaint is enough.
    connect(&model.media().images(), &BoardImageStore::facesChanged, this, qOverload<>(&QWidget::update));
    // Set before the first watch, so the pill opens on its line instead of fading in from an empty
    // one.
    m_line = currentLine();
    connect(&model, &AppModel::connectionChanged, this, &PresencePill::watchConnection);
    connect(&model, &AppModel::tokenChanged, this, &PresencePill::watchConnection);
    m_wasDown = !isDown(); // so the first watch starts the wait
    watchConnection();
    adoptAccessible(this);
}

AccessibleElement PresencePill::accessibleElement() const
{
    AccessibleElement element;
    element.role = QAccessible::Button;
    element.name = m_line;
    // The closure may outlive the widget, hence the guarded pointer.
    element.press = [self = QPointer<PresencePill>(const_cast<PresencePill *>(this))] {
        if (self && self->m_onOpen)
            self->m_onOpen();
    };
    return element;
}

// Without a token there is no connection to wait for, so being unconnected does not count as down.
bool PresencePill::isDown() const
{
    return m_model.token().has_value() && !(m_model.connection() == ConnectionState::connected());
}

// Acts only when the link flips between up and down, so a move from one unconnected state to
// another does not restart the wait. Each flip raises the generation, which voids earlier waits:
// if the link goes down (1), up (2) and down again (3) within five seconds, the first callback
// holds 1 against 3 and does nothing, and the second outage gets its own full wait.
void PresencePill::watchConnection()
{
    const bool down = isDown();
    if (down == m_wasDown)
        return;
    m_wasDown = down;
    const quint64 generation = ++m_downGeneration;
    m_showsReconnecting = false;
    followLine();
    if (!down)
        return;
    QPointer<PresencePill> self(this);
    m_after(reconnectingAfter, [self, generation] {
        if (!self || self->m_downGeneration != generation)
            return;
        self->m_showsReconnecting = true;
        self->followLine();
    });
}

void PresencePill::followLine()
{
    const QString line = currentLine();
    if (line != m_line) {
        // Saved before it is overwritten, because paintEvent() still fades the old words out and
        // eases the width away from theirs.
        m_previousLine = m_line;
        m_line = line;
        m_motion.restart(m_lineShown, 0, 1, DS::Glass::appear);
        announceAccessible(this);
    }
    // Needed even when the words stay the same, as the face's dimming and presence mark can change
    // on their own.
    update();
}

PresencePill::Inputs PresencePill::inputs() const
{
    const BoardPresence &presence = m_model.presence();
    const PartnerID partner = m_model.partner();
    Inputs in;
    in.connectionRejected = m_model.connectionRejected();
    if (const auto &arrival = m_model.membership().arrival()) {
        using Status = PairingJoined::Status;
        // A status that is neither rejoined nor already is treated as joined.
        in.arrival =
            Arrival{arrival->partnerName, arrival->status == Status::rejoined  ? Arrival::Status::rejoined
                                          : arrival->status == Status::already ? Arrival::Status::already
                                                                               : Arrival::Status::joined};
    }
    in.showsReconnecting = m_showsReconnecting;
    in.partnerPaired = presence.isPaired(partner);
    in.lastSendQueued = m_model.lastSendQueued();
    in.outboxTrouble = m_model.outboxTrouble();
    in.tokenOnlyInMemory = m_model.tokenOnlyInMemory();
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
    const QFont font = DS::display(16, QFont::Bold);
    const QFontMetricsF metrics(font);
    const double shown = lineShown();
    // The capsule follows the width of the words as one line fades into the next.
    const double textWidth = metrics.horizontalAdvance(m_line) * shown +
                             (shown < 1 ? metrics.horizontalAdvance(m_previousLine) * (1 - shown) : 0);
    const double face = 28;
    const double pillWidth = 5 + face + 9 + textWidth + 16;
    const QRectF pill((width() - pillWidth) / 2, (height() - 38) / 2.0, pillWidth, 38);
    GlassSurface::paint(painter, GlassSurface::capsule(pill), GlassRole::regular());

    // The other person's face: their picture once paired, dimmed until then.
    const PartnerID partner = m_model.partner();
    PersonFace::Face person;
    person.name = in.partnerName;
    if (in.partnerPaired)
        person.image = m_model.media().images().imageForFace(partner).value_or(QImage());
    person.isHere = in.partnerOnline;
    person.size = face;
    person.showsPresence = in.partnerPaired && !in.connectionRejected;
    painter.save();
    painter.setOpacity(in.partnerPaired ? 1.0 : 0.6);
    // The face is painted from the origin, so the painter moves to its place; save() and restore()
    // keep that shift and the dimming away from the words.
    painter.translate(pill.left() + 5, pill.center().y() - face / 2);
    PersonFace::paint(painter, person);
    painter.restore();

    painter.setFont(font);
    // This comes to textWidth plus 4 of slack.
    const QRectF words(pill.left() + 5 + face + 9, pill.top(),
                       pill.right() - 16 - (pill.left() + 5 + face + 9) + 4, pill.height());
    const auto drawLine = [&](const QString &text, double opacity) {
        painter.setOpacity(opacity);
        if (text.endsWith(heart)) {
            // The heart in the thread's red, the rest in glass ink.
            const QString body = text.chopped(heart.size());
            painter.setPen(toQColor(DS::Glass::ink));
            painter.drawText(words, Qt::AlignVCenter | Qt::AlignLeft, body);
            painter.setPen(toQColor(DS::thread));
            // The second piece starts where the measured body ends, so the two read as one string.
            painter.drawText(words.adjusted(metrics.horizontalAdvance(body), 0, 0, 0),
                             Qt::AlignVCenter | Qt::AlignLeft, heart);
        } else {
            painter.setPen(toQColor(DS::Glass::ink));
            painter.drawText(words, Qt::AlignVCenter | Qt::AlignLeft, text);
        }
    };
    // The two opacities add up to 1. Before the first change of line there is no previous text to
    // draw.
    if (shown < 1 && !m_previousLine.isEmpty())
        drawLine(m_previousLine, 1 - shown);
    drawLine(m_line, shown);
}

void PresencePill::mouseReleaseEvent(QMouseEvent *)
{
    // Calling an empty std::function would throw.
    if (m_onOpen)
        m_onOpen();
}

} // namespace quillet
