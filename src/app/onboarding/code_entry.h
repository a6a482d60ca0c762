#pragma once

#include <QString>
#include <Qt>

#include <optional>

namespace quillet {

// The six code boxes' typing rules, apart from their widget: Delete, Return,
// Esc and digits (any character with the Unicode numeric property); Ctrl
// combinations and auto-repeated presses are left alone; nothing is taken
// while a join is in flight.
class CodeEntry {
public:
    static constexpr int length = 6;

    struct KeyPress {
        int key = 0;  // Qt::Key
        QString text; // the characters the press types
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat = false;
    };
    struct Outcome {
        bool handled = false;
        std::optional<QString> submit; // six digits to join with
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };
    // What pasted text asks for: a join through a link, a code to show and
    // submit, or nothing.
    struct Paste {
        std::optional<QString> inviteId;
        std::optional<QString> code;
        friend bool operator==(const Paste &, const Paste &) = default;
    };

    const QString &digits() const { return m_digits; }
    void clear() { m_digits.clear(); }

    Outcome handle(const KeyPress &press, bool isWorking);
    // Pasted text: a link first (only when links are taken), then a code,
    // which fills the boxes.
    Paste paste(const QString &text, bool takesLinks);

private:
    QString m_digits;
};

} // namespace quillet
