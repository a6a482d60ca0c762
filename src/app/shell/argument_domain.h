#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace quillet {

// The settings given on the command line ("-serverURL http://..."): they sit
// in front of the stored settings for this run and are never written back.
// Installed once by the executable before anything reads a setting.
namespace ArgumentDomain {

void install(const QVariantMap &arguments);
const QVariantMap &values();
std::optional<QVariant> value(const QString &key);

// Reads a command-line text as the type a setting is stored with: a Bool from
// "YES"/"NO", "true"/"false" or "1"/"0"; anything else stays text. Nothing
// when the text does not read as a Bool and a Bool was asked for.
std::optional<bool> boolFromText(const QString &text);

} // namespace ArgumentDomain
} // namespace quillet
