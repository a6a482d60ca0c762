#include "user_defaults.h"

#include "core/app_folder.h"
#include "core/outbox/durable_file.h"
#include "core/support/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace quillet {

QString UserDefaults::standardPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return QDir(base).filePath(AppFolder::current() + QStringLiteral("/settings.json"));
}

UserDefaults::UserDefaults(QString path) : m_path(std::move(path))
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isObject())
        m_values = document.object();
    else
        qCWarning(lcApp).noquote() << QStringLiteral("settings file did not read; starting empty");
}

std::optional<bool> UserDefaults::boolFromText(const QString &text)
{
    const QString folded = text.trimmed().toLower();
    if (folded == u"yes" || folded == u"true" || folded == u"1")
        return true;
    if (folded == u"no" || folded == u"false" || folded == u"0")
        return false;
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    if (const auto argument = m_arguments.constFind(key); argument != m_arguments.constEnd())
        return boolFromText(*argument);
    const QJsonValue value = m_values.value(key);
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    if (const auto argument = m_arguments.constFind(key); argument != m_arguments.constEnd())
        return *argument;
    const QJsonValue value = m_values.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    if (const auto argument = m_arguments.constFind(key); argument != m_arguments.constEnd()) {
        bool ok = false;
        const double number = argument->toDouble(&ok);
        return ok ? std::optional(number) : std::nullopt;
    }
    const QJsonValue value = m_values.value(key);
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

std::optional<QJsonObject> UserDefaults::map(const QString &key) const
{
    const QJsonValue value = m_values.value(key);
    return value.isObject() ? std::optional(value.toObject()) : std::nullopt;
}

void UserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return remove(key);
    if (m_values.value(key) == value)
        return;
    m_values.insert(key, value);
    write();
}

void UserDefaults::remove(const QString &key)
{
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    write();
}

void UserDefaults::write()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const auto failure = DurableFile::write(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    m_lastWriteSucceeded = !failure;
    if (failure)
        qCWarning(lcApp).noquote() << QStringLiteral("settings not saved: %1").arg(*failure);
}

} // namespace quillet
