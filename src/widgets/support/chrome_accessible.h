#pragma once

#include <QAccessible>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace quillet {

// What assistive technologies are told about one element of chrome that
// paints itself: its role, words, whether it shows at all, whether it is the
// chosen one of a set, and what its default action does.
struct AccessibleElement {
    QAccessible::Role role = QAccessible::Button;
    QString name;
    QString value;
    QString description;
    bool hidden = false;
    bool selectable = false;
    bool selected = false;
    bool checkable = false;
    bool checked = false;
    // Where it lies in its widget's coordinates; empty means the whole widget.
    QRectF rect;
    // The default action ("press"); none when empty.
    std::function<void()> press;
};

// Mixed into a QWidget whose chrome is painted rather than made of widgets,
// so that it reads as one element (its painted parts not exposed), or as a
// group of painted elements (the tray's icons and design tiles).
//
// The widget calls announceAccessible() after its state changes; only what
// changed since the last announcement is told.
class AccessibleChrome {
public:
    virtual ~AccessibleChrome() = default;

    // The widget itself.
    virtual AccessibleElement accessibleElement() const = 0;
    // The painted elements inside it, a fixed number of them; none by default.
    virtual int accessibleChildCount() const { return 0; }
    virtual AccessibleElement accessibleChild(int /*index*/) const { return {}; }

    // Whether an assistive technology listens for changes now.
    static bool isListening();

protected:
    // Called at the end of the mixing widget's constructor: from then on the
    // widget answers with its elements (an answer cached while it was still
    // half built is dropped).
    void adoptAccessible(QWidget *self);

    // Tells assistive technologies what changed about the widget and its
    // elements since the last call: name, value, description and state.
    void announceAccessible(QWidget *self);

private:
    struct Told {
        QString name, value, description;
        QAccessible::State state;
    };
    static Told toldOf(const AccessibleElement &element);
    static void tell(QWidget *self, int child, const Told &before, const Told &now);

    bool m_told = false;
    Told m_widget;
    std::vector<Told> m_children;
};

} // namespace quillet
