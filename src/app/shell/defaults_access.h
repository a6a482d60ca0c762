#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>

namespace quillet {

// The few stored values the shell reads and writes (the desktop switch, the
// updater's and the rename's keys, the login-item offer), over whichever store
// the app keeps its settings in. A value keeps its type: a Bool read back is a
// Bool, so "is there a Bool under this key" can be asked.
class DefaultsAccess {
public:
    virtual ~DefaultsAccess() = default;
    virtual std::optional<QVariant> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Writes pending values to disk now (before the process ends abruptly).
    virtual void flush() {}

    // The Bool under `key`, or nothing when the key is missing or holds another type.
    std::optional<bool> boolValue(const QString &key) const
    {
        const auto stored = value(key);
        if (!stored || stored->typeId() != QMetaType::Bool)
            return std::nullopt;
        return stored->toBool();
    }
    // The text under `key`, or nothing when the key is missing or holds another type.
    std::optional<QString> stringValue(const QString &key) const
    {
        const auto stored = value(key);
        if (!stored || stored->typeId() != QMetaType::QString)
            return std::nullopt;
        return stored->toString();
    }
};

// A store in memory, for tests and for runs that must not touch the disk.
class MemoryDefaults final : public DefaultsAccess {
public:
    std::optional<QVariant> value(const QString &key) const override
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            return std::nullopt;
        return *it;
    }
    void setValue(const QString &key, const QVariant &value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }

private:
    QHash<QString, QVariant> m_values;
};

} // namespace quillet
