#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quillet {

// The text marks in force at the note composer's selection.
struct ActiveMarks {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::optional<QString> color; // hex text as the page reports it; none is the default ink

    // "bold", "italic", "underline" and "strike" give their flag; any other
    // command name gives false.
    bool isOn(QStringView command) const;

    friend bool operator==(const ActiveMarks &, const ActiveMarks &) = default;
};

} // namespace quillet
