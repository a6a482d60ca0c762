/*
 * Keeps the digits typed or pasted so far and tells the caller when there is something to submit.
 * Key presses either edit m_digits or come back unhandled, and nothing is edited while a join is
 * working. Pasted text is read as a link where those are taken, then as a code, which replaces the
 * digits held.
 */
#include "code_entry.h"

#include "app/pairing/invite_link.h"

#include "core/support/unicode_text.h"

namespace quillet {

namespace {

// The numeric characters of a text, each a whole character.
QString numerals(const QString &text)
{
    QString out;
    for (const QString &character : UnicodeText::characters(text))
        if (UnicodeText::isNumber(character))
            out += character;
    return out;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    return UnicodeText::leadingCharacters(text, count);
}

qsizetype characterCount(const QString &text)
{
    return UnicodeText::characterCount(text);
}

} // namespace

CodeEntry::Outcome CodeEntry::handle(const KeyPress &press, bool isWorking)
{
    if (isWorking || press.autoRepeat)
        return {};
    switch (press.key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // On empty boxes the press still counts as handled; the test keeps the count passed on
        // from becoming -1.
        if (!m_digits.isEmpty())
            m_digits = firstCharacters(m_digits, characterCount(m_digits) - 1);
        return {true, std::nullopt};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (characterCount(m_digits) == length)
            return {true, m_digits};
        return {true, std::nullopt};
    case Qt::Key_Escape:
        if (m_digits.isEmpty())
            return {};
        m_digits.clear();
        return {true, std::nullopt};
    default:
        break;
    }
    // Ctrl plays the part of the command key: shortcuts go to the menus.
    if (press.modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        return {};
    const QString typed = numerals(press.text);
    if (typed.isEmpty())
        return {};
    // Surplus digits are cut from the end: "1234" held and "5678" typed make "12345678", kept as
    // "123456" and submitted at once, without Return.
    m_digits = firstCharacters(m_digits + typed, length);
    if (characterCount(m_digits) == length)
        return {true, m_digits};
    return {true, std::nullopt};
}

CodeEntry::Paste CodeEntry::paste(const QString &text, bool takesLinks)
{
    if (takesLinks) {
        if (auto id = InviteLink::inviteIdFromPastedText(text))
            return {std::move(id), std::nullopt};
    }
    if (auto code = InviteLink::codeFromPastedText(text)) {
        // Copied first, because the return below moves the code out.
        m_digits = *code;
        return {std::nullopt, std::move(code)};
    }
    return {};
}

} // namespace quillet
