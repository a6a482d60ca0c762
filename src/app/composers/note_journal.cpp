/*
 * Turns key presses into small JSON actions for a note's page and keeps them in a numbered list. A
 * key goes through actionFor, which picks one of the builders; add then stamps the result with a
 * sequence number and a time and stores it. Two numbers govern the list: the next one to hand out
 * and the highest one reported as applied. Pending entries are those numbered above the second, so
 * applied only moves that mark, while restartAfter is what drops entries.
 */
#include "note_journal.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>

namespace quillet {

namespace {

QJsonObject action(const char *kind)
{
    return QJsonObject{{QStringLiteral("do"), QLatin1String(kind)}};
}

// An object with no "do", or with something other than a string there, reads as an empty string
// and so matches no kind.
bool isKind(const QJsonObject &action, const char *kind)
{
    return action.value(QStringLiteral("do")).toString() == QLatin1String(kind);
}

// Text a key types: printable code points and format characters (joiners,
// direction marks, the soft hyphen: an emoji family or a word in Persian
// needs them), never control characters (a surrogate pair counts as the one
// character it makes).
bool typesText(const QString &text)
{
    // all_of is true of an empty list, so without this a lone Shift press would count as typing.
    if (text.isEmpty())
        return false;
    const QList<uint> points = text.toUcs4();
    // isPrint turns down format characters such as U+200D, so the category test lets them back in.
    return std::all_of(points.begin(), points.end(), [](uint point) {
        return QChar::isPrint(char32_t(point)) || QChar::category(char32_t(point)) == QChar::Other_Format;
    });
}

} // namespace

std::optional<QJsonObject> NoteJournal::actionFor(const QKeyEvent &key)
{
    // Other bits, such as the keypad's, are masked off so that the exact comparison for Escape
    // below is not upset by them.
    const Qt::KeyboardModifiers mods =
        key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool other = mods & (Qt::AltModifier | Qt::MetaModifier);
    const int code = key.key();
    // Asked before Alt and Meta are refused, so Control+Alt+Return still commits, and before plain
    // Return, which would take it for an Enter key.
    if (isCommitKey(key))
        return commit();
    if (other)
        return std::nullopt;
    if (code == Qt::Key_Return || code == Qt::Key_Enter)
        return NoteJournal::key(QStringLiteral("Enter"), shift);
    if (code == Qt::Key_Escape)
        return mods == Qt::NoModifier ? std::optional(cancel()) : std::nullopt;
    // The clipboard's content is copied into the action at the press, so a later replay pastes the
    // same thing even if the clipboard has changed since.
    if ((ctrl && !shift && code == Qt::Key_V) || (shift && !ctrl && code == Qt::Key_Insert))
        return paste(QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr);
    if ((ctrl && !shift && code == Qt::Key_C) || (ctrl && !shift && code == Qt::Key_Insert))
        return action("copy");
    // Shift+Delete has to be caught ahead of the switch, which drops Shift and would make it a
    // plain Delete.
    if ((ctrl && !shift && code == Qt::Key_X) || (shift && !ctrl && code == Qt::Key_Delete))
        return action("cut");
    switch (code) {
    case Qt::Key_Backspace:
        return NoteJournal::key(QStringLiteral("Backspace"), false, ctrl);
    case Qt::Key_Delete:
        return NoteJournal::key(QStringLiteral("Delete"), false, ctrl);
    case Qt::Key_Left:
        return NoteJournal::key(QStringLiteral("ArrowLeft"), shift, ctrl);
    case Qt::Key_Right:
        return NoteJournal::key(QStringLiteral("ArrowRight"), shift, ctrl);
    case Qt::Key_Up:
        return NoteJournal::key(QStringLiteral("ArrowUp"), shift, ctrl);
    case Qt::Key_Down:
        return NoteJournal::key(QStringLiteral("ArrowDown"), shift, ctrl);
    case Qt::Key_Home:
        return NoteJournal::key(QStringLiteral("Home"), shift, ctrl);
    case Qt::Key_End:
        return NoteJournal::key(QStringLiteral("End"), shift, ctrl);
    default:
        break;
    }
    // Each path in this block returns, so a Control combination never falls through to the typed
    // text below.
    if (ctrl) {
        if (shift && code == Qt::Key_X)
            return mark(QStringLiteral("strike"));
        if (shift && code == Qt::Key_Z)
            return action("redo");
        if (shift)
            return std::nullopt;
        switch (code) {
        case Qt::Key_B:
            return mark(QStringLiteral("bold"));
        case Qt::Key_I:
            return mark(QStringLiteral("italic"));
        case Qt::Key_U:
            return mark(QStringLiteral("underline"));
        case Qt::Key_Z:
            return action("undo");
        case Qt::Key_Y:
            return action("redo");
        case Qt::Key_A:
            return action("selectAll");
        default:
            return std::nullopt;
        }
    }
    // Shift needs no flag here, as the key's text already carries it. Tab and the like are turned
    // away as control characters.
    if (typesText(key.text()))
        return text(key.text());
    return std::nullopt;
}

bool NoteJournal::isCommitKey(const QKeyEvent &key)
{
    // Return with Control, whatever else is held with it (Alt, Meta or
    // Shift pressed along by a hurried hand still mean "put it up").
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           key.modifiers().testFlag(Qt::ControlModifier);
}

QJsonObject NoteJournal::text(const QString &text)
{
    QJsonObject out = action("text");
    out.insert(QStringLiteral("text"), text);
    return out;
}

QJsonObject NoteJournal::key(const QString &name, bool shift, bool ctrl)
{
    QJsonObject out = action("key");
    out.insert(QStringLiteral("key"), name);
    if (shift)
        out.insert(QStringLiteral("shift"), true);
    if (ctrl)
        out.insert(QStringLiteral("ctrl"), true);
    return out;
}

QJsonObject NoteJournal::paste(const QMimeData *content)
{
    // With no content the action is still a paste, just without "html" or "text"; when both forms
    // are on offer, both are kept.
    QJsonObject out = action("paste");
    if (!content)
        return out;
    if (content->hasHtml())
        out.insert(QStringLiteral("html"), content->html());
    if (content->hasText())
        out.insert(QStringLiteral("text"), content->text());
    return out;
}

QJsonObject NoteJournal::mark(const QString &name)
{
    QJsonObject out = action("mark");
    out.insert(QStringLiteral("mark"), name);
    return out;
}

QJsonObject NoteJournal::color(const std::optional<QString> &hex)
{
    QJsonObject out = action("color");
    // "hex" is written even when no colour is given, as an explicit null.
    out.insert(QStringLiteral("hex"), hex ? QJsonValue(*hex) : QJsonValue(QJsonValue::Null));
    return out;
}

QJsonObject NoteJournal::commit()
{
    return action("commit");
}

QJsonObject NoteJournal::cancel()
{
    return action("cancel");
}

bool NoteJournal::isCommit(const QJsonObject &action)
{
    return isKind(action, "commit");
}

bool NoteJournal::isCancel(const QJsonObject &action)
{
    return isKind(action, "cancel");
}

qint64 NoteJournal::add(QJsonObject action, qint64 atMs)
{
    const qint64 seq = m_next++;
    // JSON numbers are doubles, exact for whole numbers up to 2^53, far above any millisecond time
    // of today. Inserting replaces a "seq" or "at" the action already had.
    action.insert(QStringLiteral("seq"), double(seq));
    action.insert(QStringLiteral("at"), double(atMs));
    m_entries.push_back({seq, std::move(action)});
    return seq;
}

void NoteJournal::applied(qint64 seq)
{
    // The mark never moves back here: after 5, a late report of 3 leaves it at 5.
    m_applied = std::max(m_applied, seq);
}

void NoteJournal::restartAfter(qint64 seq)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [seq](const Entry &entry) { return entry.seq <= seq; }),
                    m_entries.end());
    // Set outright, since the mark may have to go back. With entries 1 to 5 all applied,
    // restarting after 3 keeps 4 and 5 and makes them pending again. Numbering carries on from
    // m_next.
    m_applied = seq;
}

std::vector<NoteJournal::Entry> NoteJournal::pending() const
{
    std::vector<Entry> after;
    for (const Entry &entry : m_entries)
        if (entry.seq > m_applied)
            after.push_back(entry);
    return after;
}

std::vector<QJsonObject> NoteJournal::pendingActions() const
{
    std::vector<QJsonObject> actions;
    for (const Entry &entry : m_entries)
        if (entry.seq > m_applied)
            actions.push_back(entry.action);
    return actions;
}

} // namespace quillet
