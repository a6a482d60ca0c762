/*
 * Draws the note's format bar and the small painted buttons in it, and turns clicks into requests.
 * Mark and colour clicks go to the ComposerController; paper and tape clicks go to the host's
 * callbacks. No click changes what the bar shows: the toggles and dots follow the controller's
 * marksChanged signal through refreshMarks, while paper and tape wait for the host to call
 * setPaper and setKept. The bar paints its own glass capsule behind the buttons, over a blurred
 * picture that the host supplies through setBehind.
 */
#include "format_bar.h"

#include "app/composers/composer_controller.h"
#include "design/fonts.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/paper.h"
#include "design/soft_shadow.h"
#include "design/tape_view.h"
#include "design/tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quillet {

namespace {

// The height of the visible capsule; the widget itself is taller by glassMargin above and below.
constexpr int barHeight = 34;
constexpr int glassMargin = 8; // room for the glass's shadow

QColor withOpacity(const Rgba &colour, double opacity)
{
    return toQColor(colour.withAlpha(opacity));
}

class BarDivider : public QWidget {
public:
    // 9 wide: a line of 1 with 4 clear on either side, in addition to the layout's own spacing.
    // paintEvent relies on the same numbers.
    explicit BarDivider(QWidget *parent) : QWidget(parent) { setFixedSize(1 + 2 * 4, 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(4, 0, 1, 16), withOpacity(DS::ink, 0.12));
    }
};

} // namespace

// ---- mark toggle -------------------------------------------------------------

MarkToggle::MarkToggle(QString label, QString name, QWidget *parent)
    : PenCaseControl(parent), m_label(std::move(label)), m_name(std::move(name))
{
    setFixedSize(22, 22);
    setAccessibleName(m_name);
    // The command's name with a suffix, such as boldMark, by which the child can be looked up.
    setObjectName(m_name + QStringLiteral("Mark"));
}

void MarkToggle::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

// Being on outranks hovering, so a toggle that is on looks the same under the pointer.
double MarkToggle::backgroundOpacity() const
{
    if (m_on)
        return 0.1;
    return isHovering() ? 0.05 : 0.0;
}

void MarkToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(DS::ink, backgroundOpacity()));
    painter.drawRoundedRect(QRectF(0, 0, 22, 22), 6, 6);
    QFont font;
    // The letter shows its own effect: weight for bold, slant for italic, and a line for underline
    // and strike. A command with some other name gets the plain medium face.
    if (m_name == u"bold") {
        font = DS::body(13, QFont::Bold);
    } else if (m_name == u"italic") {
        font = QFont(QStringLiteral("serif"));
        // The hint lets font matching settle on a serif face where no family goes by that name.
        font.setStyleHint(QFont::Serif);
        font.setPixelSize(13);
        font.setItalic(true);
    } else {
        font = DS::body(13, QFont::Medium);
    }
    font.setUnderline(m_name == u"underline");
    font.setStrikeOut(m_name == u"strike");
    painter.setFont(font);
    painter.setPen(toQColor(m_on ? DS::ink : DS::inkMuted));
    painter.drawText(QRectF(0, 0, 22, 22), Qt::AlignCenter, m_label);
}

// ---- ink dot -------------------------------------------------------------------

InkDot::InkDot(QColor color, QWidget *parent) : PenCaseControl(parent), m_color(color)
{
    setFixedSize(20, 22);
}

void InkDot::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

void InkDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the middle of the 20 × 22 widget first, so the hover scaling grows the
    // dot evenly around its centre instead of pushing it right and down.
    painter.translate(10, 11);
    if (isHovering())
        painter.scale(1.15, 1.15);
    const QRectF dot(-6.5, -6.5, 13, 13);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(dot);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.12), 0.75));
    painter.drawEllipse(dot);
    // The ring lies 3 outside the 13-wide dot, so it is 19 across, and takes the dot's own colour.
    if (m_on) {
        painter.setPen(QPen(m_color, 1.5));
        painter.drawEllipse(dot.adjusted(-3, -3, 3, 3));
    }
}

// ---- paper stack -------------------------------------------------------------------

PaperStack::PaperStack(QWidget *parent) : PenCaseControl(parent)
{
    setFixedSize(24, 24);
    setAccessibleName(QStringLiteral("paper"));
}

void PaperStack::setPaper(const QString &paper)
{
    if (m_paper == paper)
        return;
    m_paper = paper;
    update();
}

// Listed from the bottom up: the paper after next, the next one, then the present one on top. A
// click that moves one paper on thus brings up the sheet that was showing just beneath.
QStringList PaperStack::sheets() const
{
    const QString next = Paper::next(m_paper);
    return {Paper::next(next), next, m_paper};
}

void PaperStack::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(12, 12);
    if (isHovering())
        painter.scale(1.1, 1.1);
    const QStringList papers = sheets();
    // Matched by index with sheets(): two tilted, shifted sheets underneath and the present paper
    // upright in the centre. The two lists must keep the same length and order.
    const struct {
        double angle, dx, dy;
    } places[] = {{-9, -2.5, 1}, {5, 1.5, -0.5}, {0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        // Saved and restored for each sheet, so that one sheet's shift and turn do not add to the
        // next one's.
        painter.save();
        painter.translate(places[i].dx, places[i].dy);
        painter.rotate(places[i].angle);
        const QColor fill = toQColor(Paper::color(papers[i]));
        painter.setBrush(fill);
        // The edge is mixed from the sheet's own colour and black, so it suits whichever paper is
        // shown.
        painter.setPen(QPen(mixPerceptual(fill, Qt::black, 0.16), 0.75));
        painter.drawRoundedRect(QRectF(-7.5, -7.5, 15, 15), 2, 2);
        painter.restore();
    }
}

// ---- tape choice -------------------------------------------------------------------

TapeChoice::TapeChoice(QWidget *parent) : PenCaseControl(parent)
{
    // Sets the name, tooltip and width for the starting state, since setKept does nothing when the
    // value is unchanged and the name is already there.
    resize();
}

QString TapeChoice::word() const
{
    return m_kept ? QStringLiteral("kept") : QStringLiteral("for a day");
}

void TapeChoice::setKept(bool kept)
{
    if (m_kept == kept && !accessibleName().isEmpty())
        return;
    m_kept = kept;
    resize();
    update();
}

// Takes no size, unlike QWidget's own resize: it works the size out from the present word. It has
// to run whenever m_kept changes, because the two words differ in width and the name and tooltip
// describe the state.
void TapeChoice::resize()
{
    setAccessibleName(m_kept ? QStringLiteral("kept") : QStringLiteral("up for a day"));
    setToolTip(m_kept ? QStringLiteral(
                            "stays up until one of you takes it down — click to let it come down tomorrow")
                      : QStringLiteral("comes down a day after it goes up — click to keep it"));
    const QFontMetricsF metrics(DS::display(15, QFont::Bold));
    // Padding 6, tape mark 22, gap 6, word, padding 6, rounded up so the word is not cut: an
    // advance of 41.3 gives 81.3, so 82. The font measured here must be the one paintEvent draws
    // with.
    setFixedSize(int(std::ceil(6 + 22 + 6 + metrics.horizontalAdvance(word()) + 6)), 24);
}

void TapeChoice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(DS::ink, isHovering() ? 0.05 : 0.0));
    painter.drawRoundedRect(QRectF(rect()), 7, 7);

    // The tape mark: strips of "pin1" tape at 0.22 in a 22 × 18 frame.
    const QPointF mark(6 + 11, 12);
    // The offset is applied before the scaling, so it counts in widget units and not in the tape's
    // own. The mark's centre is 6 of padding plus half of 22 across, and half of the 24 height
    // down.
    const auto strip = [&](double angle, QPointF offset) {
        painter.save();
        painter.translate(mark + offset);
        painter.scale(0.22, 0.22);
        TapeView(QStringLiteral("pin1"), angle, 0, 74).paint(painter, QPointF(0, 0));
        painter.restore();
    };
    // Kept shows two strips leaning opposite ways, 4 to either side of the centre; for a day shows
    // one strip, nearly level.
    if (m_kept) {
        strip(-38, QPointF(-4, -3));
        strip(38, QPointF(4, -3));
    } else {
        strip(-6, QPointF(0, 0));
    }
    painter.setFont(DS::display(15, QFont::Bold));
    painter.setPen(toQColor(m_kept ? DS::ink : DS::inkMuted));
    // The word starts at 34, which is the padding, mark and gap that resize() counted, and has the
    // remaining width.
    painter.drawText(QRectF(6 + 22 + 6, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft, word());
}

// ---- the bar -------------------------------------------------------------------

std::vector<FormatBar::Command> FormatBar::standardCommands()
{
    return {{QStringLiteral("bold"), QStringLiteral("B")},
            {QStringLiteral("italic"), QStringLiteral("I")},
            {QStringLiteral("underline"), QStringLiteral("U")},
            {QStringLiteral("strike"), QStringLiteral("S")}};
}

FormatBar::FormatBar(ComposerController *controller, std::function<void()> onCyclePaper,
                     std::function<void(bool)> onKeep, std::vector<Command> commands, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_onCyclePaper(std::move(onCyclePaper)),
      m_onKeep(std::move(onKeep))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(glassMargin + 10, glassMargin, glassMargin + 10, glassMargin);
    row->setSpacing(4);
    // Keeps the bar at exactly the size its layout asks for, so it grows or shrinks by itself when
    // the tape button's word changes width.
    row->setSizeConstraint(QLayout::SetFixedSize);

    for (const Command &command : commands) {
        auto *toggle = new MarkToggle(command.label, command.name, this);
        // The name is captured by value because the commands list is gone once the constructor
        // returns, long before a click.
        connect(toggle, &QAbstractButton::clicked, this, [this, name = command.name] {
            if (m_controller)
                m_controller->command(name);
        });
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        m_toggles.push_back(toggle);
    }
    row->addWidget(new BarDivider(this), 0, Qt::AlignVCenter);
    // textColors and textColorHexes are read with the same index, so they must have the same
    // length and order. The hex text is what goes to the controller and what is compared with the
    // active colour.
    for (size_t i = 0; i < Paper::textColors.size(); ++i) {
        auto *dot = new InkDot(toQColor(Paper::textColors[i]), this);
        const QString hex = QString(Paper::textColorHexes[i]);
        connect(dot, &QAbstractButton::clicked, this, [this, hex] {
            if (!m_controller)
                return;
            // The colour in force goes back to the default ink.
            if (m_controller->marks().color == hex)
                m_controller->setTextColor(std::nullopt);
            else
                m_controller->setTextColor(hex);
        });
        row->addWidget(dot, 0, Qt::AlignVCenter);
        m_dots.push_back(dot);
    }
    row->addWidget(new BarDivider(this), 0, Qt::AlignVCenter);
    m_paper = new PaperStack(this);
    connect(m_paper, &QAbstractButton::clicked, this, [this] {
        if (m_onCyclePaper)
            m_onCyclePaper();
    });
    row->addWidget(m_paper, 0, Qt::AlignVCenter);
    row->addWidget(new BarDivider(this), 0, Qt::AlignVCenter);
    m_tape = new TapeChoice(this);
    connect(m_tape, &QAbstractButton::clicked, this, [this] {
        // Passes on the wish and leaves m_kept alone. Until the host calls setKept, a second click
        // asks for the same value again.
        if (m_onKeep)
            m_onKeep(!m_kept);
    });
    row->addWidget(m_tape, 0, Qt::AlignVCenter);

    // Every child is at most 24 high, centred in the 34-point bar.
    row->setContentsMargins(glassMargin + 10, glassMargin + 5, glassMargin + 10, glassMargin + 5);
    // Ties the vertical margins to the capsule: 24 for the tallest child and 5 above and below
    // make 34, and glassMargin on both sides brings the widget to 50. A taller child needs both
    // numbers changed.
    static_assert(barHeight == 24 + 2 * 5);
    if (m_controller)
        connect(m_controller, &ComposerController::marksChanged, this, &FormatBar::refreshMarks);
    // Needed once by hand, because the controller signals only when its marks change and may
    // already hold some.
    refreshMarks();
}

void FormatBar::setPaper(const QString &paper)
{
    m_paper->setPaper(paper);
}

// Both copies must agree: m_kept decides what the next click asks for, and the button's own copy
// decides what is drawn.
void FormatBar::setKept(bool kept)
{
    m_kept = kept;
    m_tape->setKept(kept);
}

// Sets each toggle and dot from the controller's present marks, or from a default ActiveMarks
// without a controller. The setters ignore unchanged values, so just the buttons that differ are
// repainted.
void FormatBar::refreshMarks()
{
    const ActiveMarks marks = m_controller ? m_controller->marks() : ActiveMarks{};
    for (MarkToggle *toggle : m_toggles)
        toggle->setOn(marks.isOn(toggle->name()));
    for (size_t i = 0; i < m_dots.size(); ++i) {
        const QString hex = QString(Paper::textColorHexes[i]);
        // Text without a colour mark lights the first dot, which stands for the default ink; with
        // the third hex active, only the third dot is lit.
        m_dots[i]->setOn(marks.color == hex || (i == 0 && !marks.color));
    }
}

// The position is in the bar's own coordinates. Blurring is done once here, not at each repaint,
// so the host has to call this again when what lies behind the bar changes. A null image takes the
// backdrop away.
void FormatBar::setBehind(const QImage &behind, QPoint at)
{
    m_material = behind.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_materialAt = at;
    // The blur is scaled by the image's pixel ratio, so a picture at ratio 2 gets twice the radius
    // in pixels and looks equally soft.
    if (!m_material.isNull())
        SoftShadow::blur(m_material, GlassSurface::materialBlur * m_material.devicePixelRatio());
    update();
}

void FormatBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(glassMargin, glassMargin, -glassMargin, -glassMargin);
    const QPainterPath shape = GlassSurface::capsule(capsule);
    if (!m_material.isNull()) {
        // The clip holds the backdrop to the capsule and is lifted again before the glass is
        // painted, since its shadow falls outside that shape, in the margin.
        painter.save();
        painter.setClipPath(shape);
        painter.drawImage(m_materialAt, m_material);
        painter.restore();
    }
    GlassSurface::paint(painter, shape, GlassRole::regular());
}

} // namespace quillet
