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
// number the page echoes once it has applied it. The entries the page has
// not said it applied stay here, so they can be applied again elsewhere.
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
    static bool isPaste(const QJsonObject &action);
    static bool isCommit(const QJsonObject &action);
    static bool isCancel(const QJsonObject &action);

    // Stamps the action with the next sequence number and keeps it.
    qint64 add(QJsonObject action);
    // The page has applied every entry up to `seq`.
    void applied(qint64 seq);

    // The entries not yet applied, oldest first.
    const std::vector<Entry> &pending() const { return m_entries; }
    std::vector<QJsonObject> pendingActions() const;
    qint64 lastSeq() const { return m_next - 1; }

private:
    std::vector<Entry> m_entries;
    qint64 m_next = 1;
};

} // namespace quillet
