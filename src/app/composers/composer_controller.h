#pragma once

#include "app/composers/active_marks.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace quillet {

class NoteComposerView;

// The editor window's handle on the note composer page, shared by the note
// editing overlay and its format bar. Its calls go into the note's journal,
// in order with the keys, whether the page is ready or not, and the keyboard
// focus goes back to the page, so typing resumes after a click on the format
// bar.
class ComposerController : public QObject {
    Q_OBJECT
public:
    explicit ComposerController(QObject *parent = nullptr);

    const ActiveMarks &marks() const { return m_marks; }
    void setMarks(const ActiveMarks &marks);

    NoteComposerView *webView() const;
    bool isReady() const { return m_isReady; }
    // The composer view announces itself (not ready) and its loaded page.
    void setWebView(NoteComposerView *view);
    void setReady(bool ready) { m_isReady = ready; }

    void command(const QString &name);
    void setTextColor(const std::optional<QString> &hex);
    void focus();

signals:
    void marksChanged();

private:
    // Into the note's journal, the page taking it from there in its turn.
    void act(const QJsonObject &action);

    ActiveMarks m_marks;
    QPointer<NoteComposerView> m_webView;
    bool m_isReady = false;
};

} // namespace quillet
