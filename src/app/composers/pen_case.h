#pragma once

#include "design/ink.h"
#include "widgets/support/chrome_accessible.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillet {

class PenHands;

// One control of the pen case: a flat button that paints its own face and
// reports the pointer entering and leaving. Assistive technologies hear a
// button with its name, selected while it is the one in hand or current.
class PenCaseControl : public QAbstractButton, public AccessibleChrome {
    Q_OBJECT
public:
    explicit PenCaseControl(QWidget *parent = nullptr);

    bool isHovering() const { return m_hovering; }
    std::function<void(bool)> onHover;
    AccessibleElement accessibleElement() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Whether it is one of a set that can be chosen, and the chosen one now.
    virtual bool isChoice() const { return false; }
    virtual bool isChosen() const { return false; }

private:
    bool m_hovering = false;
};

// A marker's cap: its colour, lifted, raised and ringed while in hand.
class PenCap : public PenCaseControl {
    Q_OBJECT
public:
    PenCap(DS::Ink::Marker marker, QWidget *parent = nullptr);
    const DS::Ink::Marker &marker() const { return m_marker; }
    void setInHand(bool inHand);
    bool inHand() const { return m_inHand; }
    // 1.18 in hand, 1.08 under the pointer, else 1.
    double liftScale() const;
    // 0.22 for the pale markers, 0.1 for the others.
    double outlineOpacity() const;
    QSize sizeHint() const override { return {32, 34}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool isChoice() const override { return true; }
    bool isChosen() const override { return m_inHand; }

private:
    DS::Ink::Marker m_marker;
    bool m_inHand = false;
};

// A nib width, shown as a dot of the current ink.
class NibChoice : public PenCaseControl {
    Q_OBJECT
public:
    NibChoice(DS::Ink::Nib nib, QWidget *parent = nullptr);
    const DS::Ink::Nib &nib() const { return m_nib; }
    void setInk(const QString &ink);
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    // The nib width × 1.1 + 4.
    double dotDiameter() const { return m_nib.width * 1.1 + 4; }
    // 0.1 when current, 0.05 under the pointer, else 0.
    double backgroundOpacity() const;
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool isChoice() const override { return true; }
    bool isChosen() const override { return m_current; }

private:
    DS::Ink::Nib m_nib;
    QString m_ink;
    bool m_current = false;
};

class EraserChoice : public PenCaseControl {
    Q_OBJECT
public:
    explicit EraserChoice(QWidget *parent = nullptr);
    void setInHand(bool inHand);
    bool inHand() const { return m_inHand; }
    double turnDegrees() const { return m_inHand ? -12 : 0; }
    // 1.14 in hand, 1.07 under the pointer, else 1.
    double liftScale() const;
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool isChoice() const override { return true; }
    bool isChosen() const override { return m_inHand; }

private:
    bool m_inHand = false;
};

class DoneButton : public PenCaseControl {
    Q_OBJECT
public:
    explicit DoneButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Shown in place of the tray while a tool is in hand: a glass capsule with one
// cap per marker, the nibs, the eraser and "done". Choosing a cap or a nib
// picks the marker up with it, the eraser takes the eraser, "done" (or Esc)
// calls onDone. Pointing at a control puts its caption in the host's tray
// caption (onHoverLabel), and leaving clears it.
class PenCase : public QWidget {
    Q_OBJECT
public:
    PenCase(PenHands *pen, std::function<void()> onDone,
            std::function<void(std::optional<QString>)> onHoverLabel, QWidget *parent = nullptr);

    const std::vector<PenCap *> &caps() const { return m_caps; }
    const std::vector<NibChoice *> &nibs() const { return m_nibs; }
    EraserChoice *eraser() const { return m_eraser; }
    DoneButton *done() const { return m_done; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void hovered(PenCaseControl *control, const QString &label);

    QPointer<PenHands> m_pen;
    std::function<void()> m_onDone;
    std::function<void(std::optional<QString>)> m_onHoverLabel;
    std::vector<PenCap *> m_caps;
    std::vector<NibChoice *> m_nibs;
    EraserChoice *m_eraser = nullptr;
    DoneButton *m_done = nullptr;
};

} // namespace quillet
