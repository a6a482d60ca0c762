#pragma once

#include "app/composers/pen_case.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quillet {

class ComposerController;

// A mark toggle: its label drawn with its own effect (bold, italic,
// underlined, struck through), dark and tinted while on.
class MarkToggle : public PenCaseControl {
    Q_OBJECT
public:
    MarkToggle(QString label, QString name, QWidget *parent = nullptr);
    const QString &name() const { return m_name; }
    void setOn(bool on);
    bool isOn() const { return m_on; }
    // 0.1 when on, 0.05 when off and under the pointer, else 0.
    double backgroundOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_name;
    bool m_on = false;
};

// One text colour, ringed while it is the colour at the selection.
class InkDot : public PenCaseControl {
    Q_OBJECT
public:
    InkDot(QColor color, QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    bool m_on = false;
};

// Three sheets: the paper in front, the next two behind it.
class PaperStack : public PenCaseControl {
    Q_OBJECT
public:
    explicit PaperStack(QWidget *parent = nullptr);
    void setPaper(const QString &paper);
    // Back to front: two steps on, the next, the current.
    QStringList sheets() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_paper;
};

// Whether the note stays up ("kept", two crossed strips of tape) or comes
// down a day after it goes up ("for a day", one strip).
class TapeChoice : public PenCaseControl {
    Q_OBJECT
public:
    explicit TapeChoice(QWidget *parent = nullptr);
    void setKept(bool kept);
    bool isKept() const { return m_kept; }
    QString word() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void resize();
    bool m_kept = true;
    QImage m_material;
    QPoint m_materialAt;
};

// The glass bar over a note being written: the mark toggles, the six text
// colours, the paper stack and the tape choice. Marks and colours follow the
// page's selection through the controller and act on the page through it;
// paper and tape act on the note through the callbacks.
class FormatBar : public QWidget {
    Q_OBJECT
public:
    struct Command {
        QString name;
        QString label;
    };
    // bold B, italic I, underline U, strike S.
    static std::vector<Command> standardCommands();

    FormatBar(ComposerController *controller, std::function<void()> onCyclePaper,
              std::function<void(bool)> onKeep, std::vector<Command> commands = standardCommands(),
              QWidget *parent = nullptr);

    void setPaper(const QString &paper);
    void setKept(bool kept);
    // What lies behind the bar: `behind` with its top left at `at` in the
    // bar's coordinates, reaching `materialReach` beyond the bar on each side
    // so the blur has what it spreads. Blurred once; the glass shows it.
    void setBehind(const QImage &behind, QPoint at);
    static constexpr int materialReach = 30;
    bool hasMaterial() const { return !m_material.isNull(); }

    const std::vector<MarkToggle *> &toggles() const { return m_toggles; }
    const std::vector<InkDot *> &dots() const { return m_dots; }
    PaperStack *paperStack() const { return m_paper; }
    TapeChoice *tapeChoice() const { return m_tape; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshMarks();

    QPointer<ComposerController> m_controller;
    std::function<void()> m_onCyclePaper;
    std::function<void(bool)> m_onKeep;
    std::vector<MarkToggle *> m_toggles;
    std::vector<InkDot *> m_dots;
    PaperStack *m_paper = nullptr;
    TapeChoice *m_tape = nullptr;
    bool m_kept = true;
    QImage m_material;
    QPoint m_materialAt;
};

} // namespace quillet
