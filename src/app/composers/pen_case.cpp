/*
 * Shows the bar of drawing tools and turns clicks on it into changes of the pen. A click on a cap,
 * a nib or the eraser goes to the shared PenHands object and not to the button's own state; the
 * pen's change signals then call refresh, which reads tool, ink and nib back and sets what each
 * button shows. Hover takes another path: the control calls its onHover, and the case hands its
 * owner a label or nothing. The done button, or Escape, calls the owner's callback and leaves the
 * pen alone.
 */
#include "pen_case.h"

#include "app/composers/pen_hands.h"
#include "design/fonts.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/tokens.h"
#include "design/tray_icon_view.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace quillet {

namespace {

constexpr double capFrameWidth = 38;
constexpr double capFrameHeight = 40;
constexpr double eraserFrame = 38;
constexpr int glassMargin = 10; // room for the glass's shadow

// A soft drop shadow under a disc, drawn as a radial falloff.
void discShadow(QPainter &painter, const QRectF &disc, double opacity, double radius, double dy)
{
    const QRectF area = disc.translated(0, dy).adjusted(-radius, -radius, radius, radius);
    QRadialGradient falloff(area.center(), area.width() / 2);
    // The share of the falloff's radius that the disc itself covers. For a disc 30 wide and a
    // radius of 3, the area is 36 wide and this is 15 / 18, about 0.83: the shadow keeps full
    // strength to 0.68 and fades out at the rim.
    const double inner = (disc.width() / 2) / (area.width() / 2);
    falloff.setColorAt(0, QColor::fromRgbF(0, 0, 0, opacity));
    // Gradient positions run from 0 to 1; the floor keeps a small disc with a wide shadow from
    // giving a negative one.
    falloff.setColorAt(std::max(0.0, inner - 0.15), QColor::fromRgbF(0, 0, 0, opacity));
    falloff.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(falloff);
    painter.drawEllipse(area);
}

QColor withOpacity(const Rgba &colour, double opacity)
{
    return toQColor(colour.withAlpha(opacity));
}

} // namespace

PenCaseControl::PenCaseControl(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // A click here leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

AccessibleElement PenCaseControl::accessibleElement() const
{
    AccessibleElement element;
    element.role = QAccessible::Button;
    element.name = accessibleName();
    element.selectable = isChoice();
    element.selected = isChosen();
    // The element may outlive the control, so it holds a guarded pointer that turns null when the
    // control is destroyed. Going through click() runs the same handlers as a mouse press; the
    // cast is needed because click() is not const.
    element.press = [self = QPointer<PenCaseControl>(const_cast<PenCaseControl *>(this))] {
        if (self)
            self->click();
    };
    return element;
}

void PenCaseControl::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // Set before the callback, so whatever onHover runs already sees the new state. The callback
    // may be left empty.
    m_hovering = true;
    update();
    if (onHover)
        onHover(true);
}

void PenCaseControl::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
    if (onHover)
        onHover(false);
}

// ---- caps ------------------------------------------------------------------

PenCap::PenCap(DS::Ink::Marker marker, QWidget *parent) : PenCaseControl(parent), m_marker(marker)
{
    setFixedSize(int(capFrameWidth), int(capFrameHeight));
    setAccessibleName(QString(marker.name) + QStringLiteral(" marker"));
    adoptAccessible(this);
}

void PenCap::setInHand(bool inHand)
{
    // refresh calls this on each cap at every change of the pen, so the early return keeps
    // repaints and announcements to the caps that really changed.
    if (m_inHand == inHand)
        return;
    m_inHand = inHand;
    update();
    announceAccessible(this);
}

double PenCap::liftScale() const
{
    // Being in hand wins over hover: a held cap does not change size under the pointer.
    if (m_inHand)
        return DS::Ink::capLift;
    return isHovering() ? 1.08 : 1.0;
}

double PenCap::outlineOpacity() const
{
    // Pale inks get a stronger rim, 0.22 against 0.1, to keep their edge visible.
    return DS::Ink::isPale(QString(m_marker.token)) ? 0.22 : 0.1;
}

void PenCap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double d = DS::Ink::capDiameter;
    // The origin moves to the middle first, so the scale below grows the cap about its centre. The
    // 1.5 rise of a held cap comes before the scale and is not enlarged by it.
    painter.translate(width() / 2.0, height() / 2.0 - (m_inHand ? 1.5 : 0));
    painter.scale(liftScale(), liftScale());
    const QRectF disc(-d / 2, -d / 2, d, d);
    if (m_inHand)
        discShadow(painter, disc, 0.22, 3, 2);
    else
        discShadow(painter, disc, 0.12, 1, 0.5);
    const QColor colour = toQColor(m_marker.color);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(disc);
    QLinearGradient shine(disc.topLeft(), disc.bottomLeft());
    shine.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.45));
    shine.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0));
    shine.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.1));
    painter.setBrush(shine);
    painter.drawEllipse(disc);
    // Without this the rim's ellipse would be filled with the shine a second time.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(DS::ink, outlineOpacity()), 0.75));
    painter.drawEllipse(disc);
    if (m_inHand) {
        painter.setPen(QPen(mixPerceptual(toQColor(DS::ink), colour, 0.3), 2));
        // The ring runs 4 units outside the disc with a pen 2 wide, so it reaches 5 units beyond
        // it, before the lift is applied. The cap's frame has to leave room for that.
        painter.drawEllipse(disc.adjusted(-4, -4, 4, 4));
    }
}

// ---- nibs ------------------------------------------------------------------

NibChoice::NibChoice(DS::Ink::Nib nib, QWidget *parent) : PenCaseControl(parent), m_nib(nib)
{
    setFixedSize(24, 24);
    setAccessibleName(QString(nib.name) + QStringLiteral(" nib"));
    adoptAccessible(this);
}

void NibChoice::setInk(const QString &ink)
{
    // Each nib is drawn in the pen's ink, so all of them change together. Only the look changes,
    // hence a repaint and no announcement.
    if (m_ink == ink)
        return;
    m_ink = ink;
    update();
}

void NibChoice::setCurrent(bool current)
{
    if (m_current == current)
        return;
    m_current = current;
    update();
    announceAccessible(this);
}

// At rest this is 0, and the round background is painted but cannot be seen.
double NibChoice::backgroundOpacity() const
{
    if (m_current)
        return 0.1;
    return isHovering() ? 0.05 : 0.0;
}

void NibChoice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, 24, 24);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(DS::Glass::ink, backgroundOpacity()));
    painter.drawEllipse(frame);
    const double d = dotDiameter();
    // Centred in the 24 unit frame: a dot 8 across runs from 8 to 16.
    const QRectF dot(12 - d / 2, 12 - d / 2, d, d);
    painter.setBrush(toQColor(DS::Ink::color(m_ink)));
    painter.drawEllipse(dot);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(DS::ink, 0.18), 0.5));
    painter.drawEllipse(dot);
}

// ---- eraser and done ---------------------------------------------------------

EraserChoice::EraserChoice(QWidget *parent) : PenCaseControl(parent)
{
    setFixedSize(int(eraserFrame), int(eraserFrame));
    setAccessibleName(QStringLiteral("eraser"));
    adoptAccessible(this);
}

void EraserChoice::setInHand(bool inHand)
{
    // As with the caps, a refresh that changes nothing neither repaints nor announces.
    if (m_inHand == inHand)
        return;
    m_inHand = inHand;
    update();
    announceAccessible(this);
}

double EraserChoice::liftScale() const
{
    if (m_inHand)
        return 1.14;
    return isHovering() ? 1.07 : 1.0;
}

void EraserChoice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(width() / 2.0, height() / 2.0 - (m_inHand ? 1.5 : 0));
    painter.scale(liftScale(), liftScale());
    painter.rotate(turnDegrees());
    // Painter transforms reach the drawing last one first: the icon is shrunk, then turned, then
    // lifted, then moved to the middle. In hand it comes to 0.78 × 1.14, about 0.89 of its
    // rendered side.
    painter.scale(0.78, 0.78);
    const double side = DS::TrayIcon::rendered;
    TrayIconView(WidgetIcon::eraser).paint(painter, QRectF(-side / 2, -side / 2, side, side));
}

DoneButton::DoneButton(QWidget *parent) : PenCaseControl(parent)
{
    // Must come before setFixedSize, because sizeHint measures this text.
    setText(QStringLiteral("done"));
    setAccessibleName(QStringLiteral("done"));
    setFixedSize(sizeHint());
    adoptAccessible(this);
}

QSize DoneButton::sizeHint() const
{
    // The font has to match the one in paintEvent, or the frame will not fit the word.
    const QFontMetricsF metrics(DS::display(19, QFont::Bold));
    // Rounded up so that a fraction of a unit is not cut off. The extra room also takes the hover
    // growth: a word 50 wide gets a frame of 66 and grows to 53.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + 12 + 4)),
                 int(std::ceil(metrics.height() + 4)));
}

void DoneButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    if (isHovering())
        painter.scale(1.06, 1.06);
    painter.setFont(DS::display(19, QFont::Bold));
    painter.setPen(toQColor(DS::Glass::ink));
    painter.drawText(QRectF(-width() / 2.0, -height() / 2.0, width(), height()), Qt::AlignCenter, text());
}

// ---- the case ------------------------------------------------------------------

namespace {

// A 1 × 28 capsule between the groups.
class CaseDivider : public QWidget {
public:
    explicit CaseDivider(QWidget *parent) : QWidget(parent) { setFixedSize(1, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(DS::Glass::ink, 0.12));
        // The corner radius is half the width, which rounds the ends fully.
        painter.drawRoundedRect(QRectF(0, 0, 1, 28), 0.5, 0.5);
    }
};

} // namespace

// A null pen is accepted: the bar is built all the same, clicks on the tools do nothing and
// refresh returns at once. Either callback may be empty as well.
PenCase::PenCase(PenHands *pen, std::function<void()> onDone,
                 std::function<void(std::optional<QString>)> onHoverLabel, QWidget *parent)
    : QWidget(parent), m_pen(pen), m_onDone(std::move(onDone)), m_onHoverLabel(std::move(onHoverLabel))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    // The shadow's margin is part of each figure, since paintEvent draws the capsule that far
    // inside the widget. At the sides, 30 is 10 outside the capsule and 20 within it; above and
    // below, 18 is 10 and 8.
    row->setContentsMargins(glassMargin + 20, glassMargin + 12 - 4, glassMargin + 20, glassMargin + 12 - 4);
    row->setSpacing(16);

    auto *caps = new QHBoxLayout;
    // The cap frames are drawn 6 points wider than their 32 so a lifted cap
    // is not clipped; the spacing gives the difference back.
    caps->setSpacing(int(DS::Ink::caseSpacing - (capFrameWidth - 32)));
    for (const DS::Ink::Marker &marker : DS::Ink::markers) {
        auto *cap = new PenCap(marker, this);
        cap->onHover = [this, cap](bool on) { hovered(on ? cap : nullptr, QString(cap->marker().name)); };
        connect(cap, &QAbstractButton::clicked, this, [this, token = QString(marker.token)] {
            if (!m_pen)
                return;
            m_pen->setInk(token);
            // Picking a colour also takes up the marker, so a cap clicked while the eraser is in
            // use puts the eraser down.
            m_pen->setTool(PenTool::marker);
        });
        caps->addWidget(cap);
        m_caps.push_back(cap);
    }
    row->addLayout(caps);
    row->addWidget(new CaseDivider(this));

    auto *nibs = new QHBoxLayout;
    nibs->setSpacing(6);
    for (const DS::Ink::Nib &nib : DS::Ink::nibs) {
        auto *choice = new NibChoice(nib, this);
        choice->onHover = [this, choice](bool on) {
            hovered(on ? choice : nullptr, QString(choice->nib().name));
        };
        connect(choice, &QAbstractButton::clicked, this, [this, width = nib.width] {
            if (!m_pen)
                return;
            m_pen->setNib(width);
            // As with a cap, choosing a width goes back from the eraser to the marker.
            m_pen->setTool(PenTool::marker);
        });
        nibs->addWidget(choice);
        m_nibs.push_back(choice);
    }
    row->addLayout(nibs);
    row->addWidget(new CaseDivider(this));

    m_eraser = new EraserChoice(this);
    m_eraser->onHover = [this](bool on) {
        hovered(on ? m_eraser : nullptr, QStringLiteral("the eraser — rub a line out"));
    };
    connect(m_eraser, &QAbstractButton::clicked, this, [this] {
        if (m_pen)
            m_pen->setTool(PenTool::eraser);
    });
    row->addWidget(m_eraser);
    row->addWidget(new CaseDivider(this));

    m_done = new DoneButton(this);
    m_done->onHover = [this](bool on) {
        hovered(on ? m_done : nullptr, QStringLiteral("put the marker down  ·  esc"));
    };
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        if (m_onDone)
            m_onDone();
    });
    row->addWidget(m_done);

    // Esc presses "done" while the case is shown.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works wherever the focus is in the window. The controls here take no focus, so a
    // shortcut tied to theirs would not fire.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, m_done, &QAbstractButton::click);

    if (pen) {
        connect(pen, &PenHands::toolChanged, this, &PenCase::refresh);
        connect(pen, &PenHands::inkChanged, this, &PenCase::refresh);
        connect(pen, &PenHands::nibChanged, this, &PenCase::refresh);
    }
    // The signals tell only of later changes, so the pen's present state is read once here.
    refresh();
}

void PenCase::refresh()
{
    if (!m_pen)
        return;
    // With the eraser in use no cap is lifted, though the pen still has an ink and the nibs go on
    // showing it.
    const bool marker = m_pen->tool() == PenTool::marker;
    for (PenCap *cap : m_caps)
        cap->setInHand(marker && m_pen->ink() == QString(cap->marker().token));
    for (NibChoice *nib : m_nibs) {
        nib->setInk(m_pen->ink());
        // The nib stays marked whichever tool is in use. The match is exact, so a pen width that
        // is not in the table marks none.
        nib->setCurrent(nib->nib().width == m_pen->nib());
    }
    m_eraser->setInHand(m_pen->tool() == PenTool::eraser);
}

void PenCase::hovered(PenCaseControl *control, const QString &label)
{
    // No value tells the owner that the pointer has left, so the label can be cleared.
    if (m_onHoverLabel)
        m_onHoverLabel(control ? std::optional<QString>(label) : std::nullopt);
}

void PenCase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by the same margin the row's layout allows for; change one and the other must follow,
    // or the buttons sit wrongly on the glass.
    const QRectF capsule = QRectF(rect()).adjusted(glassMargin, glassMargin, -glassMargin, -glassMargin);
    GlassSurface::paint(painter, GlassSurface::capsule(capsule), GlassRole::regular());
}

} // namespace quillet
