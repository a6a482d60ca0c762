#pragma once

#include <QLineEdit>

namespace quillet {

// A centred field for a person's name whose placeholder stays until they
// type. Qt hides a centred field's placeholder as soon as it has the focus,
// which is exactly when the first-run card and the welcome card give it: the
// field draws the placeholder itself then, still centred, with the text
// cursor at its start (where the first letter will go), not in its middle.
class NameField : public QLineEdit {
    Q_OBJECT
public:
    explicit NameField(QWidget *parent = nullptr);

    // Whether the placeholder is on show now (by Qt or by the field).
    bool showsPlaceholder() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Qt puts the cursor of an empty centred field in the middle of the
    // line: a right margin as wide as the placeholder moves that middle to
    // where the centred placeholder starts.
    void placeCursor();
    // The placeholder as drawn, and the line it is centred in.
    QString shownPlaceholder(const QRect &line) const;
    QRect placeholderLine() const;

    QString m_composing; // text an input method is still composing
    int m_cursorShift = 0; // the right margin added for the cursor
};

} // namespace quillet
