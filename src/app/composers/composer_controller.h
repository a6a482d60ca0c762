#pragma once

#include "app/composers/active_marks.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include <QWebEngineView>

namespace quillet {

// The editor window's handle on the note composer page, shared by the note
// editing overlay and its format bar. A note page's calls go into the note's
// journal, in order with the keys, whether the page is ready or not; another
// page's calls made while it is not ready are dropped. Either way the
// keyboard focus goes back to the page, so typing resumes after a click on
// the format bar.
class ComposerController : public QObject {
    Q_OBJECT
public:
    explicit ComposerController(QObject *parent = nullptr);

    const ActiveMarks &marks() const { return m_marks; }
    void setMarks(const ActiveMarks &marks);

    QWebEngineView *webView() const { return m_webView; }
    bool isReady() const { return m_isReady; }
    // The composer view announces itself (not ready) and its loaded page.
    void setWebView(QWebEngineView *view);
    void setReady(bool ready) { m_isReady = ready; }

    void command(const QString &name);
    void setTextColor(const std::optional<QString> &hex);
    void focus();

signals:
    void marksChanged();
    // Every script sent to a ready page, in order.
    void scriptSent(const QString &script);

private:
    // Into a note page's journal; as the script to any other page.
    void act(const QJsonObject &action, const QString &script);
    void send(const QString &script);

    ActiveMarks m_marks;
    QPointer<QWebEngineView> m_webView;
    bool m_isReady = false;
};

} // namespace quillet
