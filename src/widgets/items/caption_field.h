#pragma once

#include <QLineEdit>

namespace quillet {

// The one-line field on a print's caption tape. It commits its whole text,
// unchanged, when Return is pressed or the focus leaves it while it is still
// editing, and then stops editing, so the focus loss that follows Return does
// not commit a second time. Closing it from outside (the owner cleared its
// caption-editing mark) drops the draft without a commit.
class CaptionField : public QLineEdit {
    Q_OBJECT

public:
    static constexpr double minimumWidth = 120;

    explicit CaptionField(QWidget *parent = nullptr);

    bool isEditing() const { return m_editing; }

    // Opens the field prefilled with `caption` and takes the keyboard focus.
    void open(const QString &caption);
    // Closes the field without committing.
    void dismiss();

signals:
    void committed(const QString &text);
    void editingChanged(bool editing);

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void commit();
    void setEditing(bool editing);

    bool m_editing = false;
};

} // namespace quillet
