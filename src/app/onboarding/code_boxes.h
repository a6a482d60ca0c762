#pragma once

#include "code_entry.h"

#include <QWidget>

namespace quillet {

// Six boxes that take the other person's join code from the keyboard, or a
// code or an invite link pasted with Ctrl+V. Dims and ignores keys while a
// join is in flight; cleared and focused again when one ends.
class CodeBoxes : public QWidget {
    Q_OBJECT
public:
    explicit CodeBoxes(bool takesLinks = true, QWidget *parent = nullptr);

    bool isWorking() const { return m_working; }
    void setWorking(bool working);
    QString digits() const { return m_entry.digits(); }
    // Reads pasted text as a link first, then a code.
    void paste(const QString &text);

    QSize sizeHint() const override;
    // What an input method asks: the boxes take digits only; its window
    // opens at the box the next digit goes in.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void submitted(const QString &digits);
    void linkPasted(const QString &inviteId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Digits an input method commits (a full-width digit, a compose
    // sequence) are typed like a key's.
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // A key's outcome (or an input method's commit): shown, told, submitted.
    void take(const CodeEntry::KeyPress &press, QEvent *event);

    CodeEntry m_entry;
    bool m_takesLinks;
    bool m_working = false;
};

} // namespace quillet
