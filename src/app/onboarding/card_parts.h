#pragma once

#include "core/support/task_handle.h"
#include "design/rgba.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

class QPainter;
class QTimer;

namespace quillet {

// Small widgets and helpers the first-run, onboarding and board-page cards share.
namespace CardParts {

// A label that never reads markup: names and places come from the other person.
QLabel *text(const QString &text, const QFont &font, const Rgba &colour, QWidget *parent, bool wraps = true);
// A chromeless text button.
QPushButton *plainButton(const QString &text, const QFont &font, const Rgba &colour, QWidget *parent);

// Starts a task the view does not keep: a start or a join goes on after the
// view has gone, and reports only through the model.
template <class F> void startDetached(F &&body)
{
    auto handle = spawn(std::forward<F>(body));
    Q_UNUSED(handle);
}

} // namespace CardParts

// A small turning arc, tinted, for work under way.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(const Rgba &tint, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Rgba m_tint;
    QTimer *m_timer;
    int m_step = 0;
};

// A plain rounded backing (radius 18) in one fill: rows and small cards on the
// glass. A host that draws on top of it paints through `paintBacking`.
class Backing : public QWidget {
    Q_OBJECT
public:
    Backing(QColor fill, QWidget *parent);
    static void paintBacking(QPainter &painter, const QRectF &area, const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
};

// The panel glass card: a frosted cream rounded rectangle behind its layout.
class GlassCard : public QWidget {
    Q_OBJECT
public:
    // Room around the glass for its shadow; hosts add it to their margins.
    static constexpr int shadowRoom = 16;

    explicit GlassCard(double radius = 30, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
};

} // namespace quillet
