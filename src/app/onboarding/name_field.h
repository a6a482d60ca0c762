#pragma once

#include <QLineEdit>

namespace quillet {

// A centred field for a person's name whose placeholder stays until they
// type. Qt hides a centred field's placeholder as soon as it has the focus,
// which is exactly when the first-run card and the welcome card give it: the
// field draws the placeholder itself then.
class NameField : public QLineEdit {
    Q_OBJECT
public:
    explicit NameField(QWidget *parent = nullptr);

    // Whether the placeholder is on show now (by Qt or by the field).
    bool showsPlaceholder() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    QString m_composing; // text an input method is still composing
};

} // namespace quillet
