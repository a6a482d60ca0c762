/*
 * Lets widgets that paint their own elements answer Qt's accessibility queries and report changes.
 * For queries, the factory wraps such a widget in a ChromeAccessible, which asks the widget for
 * its element afresh and makes an interface for a painted child when that child is first wanted.
 * For changes, announceAccessible() compares the stored snapshots with the present elements and
 * sends events for the differences. adoptAccessible() has to come first: it installs the factory
 * and takes the snapshots that later announcements are compared with.
 */
#include "chrome_accessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

namespace quillet {

namespace {

AccessibleChrome *chromeOf(QWidget *widget)
{
    // A cross-cast from the widget to its mixin, which is no QObject, so qobject_cast cannot do
    // it. The result is null for a widget without the mixin, and also while only its QWidget part
    // is constructed.
    return dynamic_cast<AccessibleChrome *>(widget);
}

void applyTo(QAccessible::State &state, const AccessibleElement &element)
{
    // This only ever sets the bit: an element that is not hidden does not make an already
    // invisible state visible again.
    if (element.hidden)
        state.invisible = true;
    if (element.selectable) {
        // The selected flag counts only together with selectable: an element with selected true
        // and selectable false reports neither. The checked flag below follows the same rule.
        state.selectable = true;
        state.selected = element.selected;
    }
    if (element.checkable) {
        state.checkable = true;
        state.checked = element.checked;
    }
}

// The element's own text of a kind; none where it gives none (an empty
// description leaves the widget's own).
std::optional<QString> textOf(const AccessibleElement &element, QAccessible::Text t)
{
    switch (t) {
    case QAccessible::Name:
        // A name or value is handed on even when empty, so ChromeAccessible does not fall back to
        // the widget's own text for these two.
        return element.name;
    case QAccessible::Value:
        return element.value;
    case QAccessible::Description:
        if (!element.description.isEmpty())
            return element.description;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

QStringList actionsOf(const AccessibleElement &element)
{
    return element.press ? QStringList{QAccessibleActionInterface::pressAction()} : QStringList{};
}

// One painted element inside a chrome widget (a tray icon, a design tile).
// It has no object of its own, so its parent keeps it registered by id.
class ChromeChildAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ChromeChildAccessible(QWidget *owner, int index) : m_owner(owner), m_index(index) {}

    bool isValid() const override
    {
        // The count is asked for each time, so the interface turns invalid if its index falls out
        // of range: with 3 elements, index 3 is already outside.
        return m_owner && chromeOf(m_owner) && m_index < chromeOf(m_owner)->accessibleChildCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_owner); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override { return textOf(element(), t).value_or(QString()); }

    QRect rect() const override
    {
        if (!m_owner)
            return {};
        // Rounds outwards so that no painted edge is cut off: a left edge at 10.4 and a right edge
        // at 20.6 become 10 and 21, a width of 11.
        const QRect local = element().rect.toAlignedRect();
        return QRect(m_owner->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return element().role; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!m_owner)
            return state;
        // What hides or disables the widget hides or disables its elements.
        if (const QAccessibleInterface *owner = parent()) {
            const QAccessible::State of = owner->state();
            // Copied before applyTo(), which can add invisible but not clear it: an element that
            // is itself shown still reads as invisible inside a hidden widget.
            state.invisible = of.invisible;
            state.disabled = of.disabled;
        }
        applyTo(state, element());
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must happen before the pointer becomes void*: the action interface is the
        // second base, so its address may differ from that of this object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return actionsOf(element()); }
    void doAction(const QString &name) override
    {
        // A local copy keeps the callable alive while it runs, even if pressing changes or deletes
        // what supplied it.
        const AccessibleElement element = this->element();
        if (name == pressAction() && element.press && m_owner && m_owner->isEnabled())
            element.press();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    AccessibleElement element() const
    {
        // A deleted owner or an outdated index gives a default element with no words, an empty
        // rectangle and no press, so the callers above can use the result without checks of their
        // own.
        AccessibleChrome *chrome = m_owner ? chromeOf(m_owner) : nullptr;
        return chrome && m_index < chrome->accessibleChildCount() ? chrome->accessibleChild(m_index)
                                                                  : AccessibleElement{};
    }

    // Becomes null when the widget is destroyed, which the checks above rely on, since this
    // interface is registered by id and not tied to the widget's lifetime by Qt.
    QPointer<QWidget> m_owner;
    int m_index;
};

// A chrome widget as assistive technologies see it: its element's words,
// state and default action, and its painted elements as children (its own
// child widgets, if any, are not exposed).
class ChromeAccessible final : public QAccessibleWidget {
public:
    explicit ChromeAccessible(QWidget *widget) : QAccessibleWidget(widget) {}
    ~ChromeAccessible() override
    {
        // The children have no QObject whose end would remove them from Qt's registry, so their
        // parent does it here. The call both unregisters and deletes each one.
        for (const auto &[index, id] : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

    QAccessible::Role role() const override { return element().role; }

    QString text(QAccessible::Text t) const override
    {
        // In practice this falls through for an empty description and for the kinds of text an
        // element does not have, such as help.
        if (auto text = textOf(element(), t))
            return *text;
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        applyTo(state, element());
        return state;
    }

    int childCount() const override { return chrome() ? chrome()->accessibleChildCount() : 0; }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Made on first request and then kept by index, so that asking twice gives the same
        // interface and id instead of registering a second one.
        auto found = m_children.find(index);
        if (found == m_children.end()) {
            auto *made = new ChromeChildAccessible(widget(), index);
            found = m_children.emplace(index, QAccessible::registerAccessibleInterface(made)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Looks only among the children already handed out by child(). An interface from elsewhere
        // matches none and gives -1.
        for (const auto &[index, id] : m_children)
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point is in screen coordinates, as is rect(). Where elements overlap, the one with
        // the lowest index wins; a point between elements gives null.
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface *each = child(i); each && each->rect().contains(x, y))
                return each;
        return nullptr;
    }

    QStringList actionNames() const override
    {
        // The element's press comes first, followed by what the plain widget offers.
        return actionsOf(element()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        const AccessibleElement element = this->element();
        if (name == pressAction()) {
            if (element.press && widget()->isEnabled())
                element.press();
            // A press ends here even when the element has none or the widget is disabled, so it
            // does not reach the base class. Other names do.
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    AccessibleChrome *chrome() const { return chromeOf(widget()); }
    AccessibleElement element() const
    {
        return chrome() ? chrome()->accessibleElement() : AccessibleElement{};
    }

    // Index of a painted element to its registered id. Mutable because child() is const in Qt's
    // interface yet fills it on demand.
    mutable std::map<int, QAccessible::Id> m_children;
};

// Whether assistive technologies listen: the platform says so when one
// connects or leaves (and a test says so in their place).
class Listening final : public QAccessible::ActivationObserver {
public:
    Listening() { QAccessible::installActivationObserver(this); }
    void accessibilityActiveChanged(bool active) override { m_active = active; }
    // Either source is enough: the flag follows the notifications received since this observer was
    // installed, while isActive() also covers accessibility that was switched on before that.
    bool now() const { return m_active || QAccessible::isActive(); }

private:
    bool m_active = false;
};

Listening &listening()
{
    // Made at the first call, so it is ready even when that call comes during static
    // initialisation, as it does just below.
    static Listening one;
    return one;
}
// Watching from the start, so an assistive technology that comes before any
// chrome is made is not missed.
[[maybe_unused]] const bool watching = (listening(), true);

QAccessibleInterface *chromeFactory(const QString &, QObject *object)
{
    // The class name Qt passes is ignored, because the casts decide. Null for other objects lets
    // Qt go on to its remaining factories.
    auto *widget = qobject_cast<QWidget *>(object);
    return widget && chromeOf(widget) ? new ChromeAccessible(widget) : nullptr;
}

} // namespace

void AccessibleChrome::adoptAccessible(QWidget *self)
{
    // The static initialiser runs once per process, however many widgets are adopted. It must come
    // before the query below, which can then already produce our interface.
    static const bool installed = [] {
        QAccessible::installFactory(chromeFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // An answer asked for while the widget was still being built was made
    // before it could say what it is: drop it, so the next ask makes ours.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(self);
    if (iface && !dynamic_cast<ChromeAccessible *>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    // The starting snapshot is taken without sending events, so the first announcement covers only
    // later changes. These are virtual calls: made from a constructor, they reach the overrides of
    // the class under construction, not those of a class derived from it.
    m_widget = toldOf(accessibleElement());
    m_children.clear();
    for (int i = 0; i < accessibleChildCount(); ++i)
        m_children.push_back(toldOf(accessibleChild(i)));
    m_told = true;
}

bool AccessibleChrome::isListening()
{
    return listening().now();
}

AccessibleChrome::Told AccessibleChrome::toldOf(const AccessibleElement &element)
{
    // The state starts with all bits clear and receives only the element's own. Role, rectangle
    // and press are not kept, so a change in those alone is not announced.
    Told told{element.name, element.value, element.description, {}};
    applyTo(told.state, element);
    return told;
}

void AccessibleChrome::tell(QWidget *self, int child, const Told &before, const Told &now)
{
    // Marks which bits differ, not their new values: a tile that loses its selection sets
    // changed.selected to true, and the listener reads the present state from the interface.
    QAccessible::State changed;
    changed.invisible = before.state.invisible != now.state.invisible;
    changed.selected = before.state.selected != now.state.selected;
    changed.checked = before.state.checked != now.state.checked;
    const bool stateChanged = changed.invisible || changed.selected || changed.checked;
    // Leaves before the query below, so that no interface is looked up or made when there is
    // nothing to tell.
    if (before.name == now.name && before.description == now.description && before.value == now.value &&
        !stateChanged)
        return;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(self);
    if (!iface)
        return;
    // An index of -1 means the widget itself; from 0 up it is a painted element, whose interface
    // is made here if nobody has asked for it yet.
    if (child >= 0)
        iface = iface->child(child);
    if (!iface)
        return;
    if (before.name != now.name) {
        QAccessibleEvent event(iface, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (before.description != now.description) {
        QAccessibleEvent event(iface, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (before.value != now.value) {
        QAccessibleValueChangeEvent event(iface, now.value);
        QAccessible::updateAccessibility(&event);
    }
    if (stateChanged) {
        QAccessibleStateChangeEvent event(iface, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleChrome::announceAccessible(QWidget *self)
{
    if (!m_told)
        return; // not adopted yet: nothing was told that could be stale
    // Nobody listens: what changed meanwhile is told at the first change
    // after someone does (they read the whole tree when they come anyway).
    if (!isListening())
        return;
    const Told widget = toldOf(accessibleElement());
    tell(self, -1, m_widget, widget);
    // Replaced only after telling, since tell() receives the old snapshot by reference.
    m_widget = widget;
    const int count = accessibleChildCount();
    // Added slots start out blank, so growing from 2 to 3 elements tells the words of element 2 as
    // changes from nothing. Slots past a smaller count are dropped without an event.
    m_children.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const Told now = toldOf(accessibleChild(i));
        tell(self, i, m_children[size_t(i)], now);
        m_children[size_t(i)] = now;
    }
}

} // namespace quillet
