#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

class QKeyEvent;
class QMimeData;

namespace quillet {

// What the person did to a note, in the order they did it: each entry an
// action for the note's page ("do": text, key, paste, mark, color, undo,
// redo, selectAll, copy, cut, commit, cancel), stamped with a sequence
// number the page echoes once it has applied it, and with the moment it was
// made (so a page that applies it later groups its undo steps as the person
// typed them). Every entry since the page was last given a document stays
// here: those the page has not said it applied can be applied elsewhere, and
// a fresh page replays them all, to stand where the last one stood with the
// same history to undo.
class NoteJournal {
public:
    struct Entry {
        qint64 seq = 0;
        QJsonObject action;
    };

    // The action a key press makes (a paste with what the clipboard holds
    // now); none for a key that does nothing to a note.
    static std::optional<QJsonObject> actionFor(const QKeyEvent &key);
    // The key that puts the note up: the one reading of it, for the journal
    // and for whoever closes the note at it.
    static bool isCommitKey(const QKeyEvent &key);
    static QJsonObject text(const QString &text);
    static QJsonObject key(const QString &name, bool shift = false, bool ctrl = false);
    static QJsonObject paste(const QMimeData *content);
    static QJsonObject mark(const QString &name);
    static QJsonObject color(const std::optional<QString> &hex);
    static QJsonObject commit();
    static QJsonObject cancel();
    static bool isCommit(const QJsonObject &action);
    static bool isCancel(const QJsonObject &action);

    // Stamps the action with the next sequence number and the time (in
    // milliseconds since the epoch) and keeps it.
    qint64 add(QJsonObject action, qint64 atMs);
    // The page has applied every entry up to `seq`.
    void applied(qint64 seq);
    // The page was given a document after entry `seq`: entries up to it
    // are in that document, and the page's history begins there.
    void restartAfter(qint64 seq);

    // Every entry since the page's document was given, oldest first.
    const std::vector<Entry> &entries() const { return m_entries; }
    // The entries not yet applied, oldest first.
    std::vector<Entry> pending() const;
    std::vector<QJsonObject> pendingActions() const;
    qint64 lastSeq() const { return m_next - 1; }
    qint64 appliedSeq() const { return m_applied; }

private:
    std::vector<Entry> m_entries;
    qint64 m_next = 1;
    qint64 m_applied = 0;
};

} // namespace quillet
