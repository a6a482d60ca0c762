/*
 * Loads a JSON object of settings into memory once, in the constructor, and answers later lookups
 * from there. The getters for Booleans, strings and numbers try the run's arguments first, then
 * the stored values; map() looks only at the stored ones. Changes go through setValue() and
 * remove(), which leave the disk alone when nothing differs and otherwise have write() save the
 * whole object. A file that could be neither read nor moved away switches saving off, so changes
 * then last only as long as this object.
 */
#include "user_defaults.h"

#include "core/app_folder.h"
#include "core/outbox/durable_file.h"
#include "core/support/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace quillet {

QString UserDefaults::standardPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    // With a base of /home/u/.config and the folder Plimsy this gives
    // /home/u/.config/Plimsy/settings.json.
    return QDir(base).filePath(AppFolder::current() + QStringLiteral("/settings.json"));
}

UserDefaults::UserDefaults(QString path) : m_path(std::move(path))
{
    using Status = DurableFile::RegularRead::Status;
    const DurableFile::RegularRead file = DurableFile::readRegular(m_path, maxFileBytes);
    QString trouble;
    switch (file.status) {
    case Status::missing:
        return;
    case Status::read: {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &error);
        // Text that does not parse gives a null document, which is no object either. A top-level
        // array parses without an error, hence the separate wording below.
        if (document.isObject()) {
            m_values = document.object();
            return;
        }
        trouble = error.error != QJsonParseError::NoError ? error.errorString()
                                                          : QStringLiteral("not a JSON object");
        break;
    }
    case Status::notRegular:
        trouble = QStringLiteral("not a regular file");
        break;
    case Status::tooLarge:
        trouble = QStringLiteral("larger than %1 bytes").arg(maxFileBytes);
        break;
    case Status::foreign: // only readOwnRegular says so
        trouble = QStringLiteral("another user's file");
        break;
    case Status::failed:
        trouble = file.failure;
        break;
    }
    // What is there may still hold this computer's device id: kept aside for a
    // human, never written over.
    if (const auto aside = DurableFile::setAside(m_path)) {
        qCWarning(lcApp).noquote() << QStringLiteral(
                                          "settings file did not read (%1); kept it as %2 and starting empty")
                                          .arg(trouble, QFileInfo(*aside).fileName());
    } else {
        // write() checks this before it touches the path, so the unread file survives every later
        // change.
        m_keepOffDisk = true;
        qCWarning(lcApp).noquote()
            << QStringLiteral("settings file did not read (%1) and could not be set aside; starting empty "
                              "and leaving it as it is")
                   .arg(trouble);
    }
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
    // An argument hides the stored value even when its text does not parse: "maybe" gives nothing
    // here, not the stored Boolean.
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
    // JSON has a single number type, so a stored 3 passes isDouble() too and comes back as 3.0.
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
    // A missing key reads as undefined, which was ruled out above, so a new key never counts as
    // unchanged. An equal value returns before write() and leaves lastWriteSucceeded() as it was.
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
    if (m_keepOffDisk) {
        m_lastWriteSucceeded = false;
        return;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const auto failure = DurableFile::write(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    // A returned text means failure. The new value stays in m_values either way, so the next
    // change that is written carries it along.
    m_lastWriteSucceeded = !failure;
    if (failure)
        qCWarning(lcApp).noquote() << QStringLiteral("settings not saved: %1").arg(*failure);
}

} // namespace quillet
