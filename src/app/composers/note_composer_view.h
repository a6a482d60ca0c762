#pragma once

// Hidden from moc, whose parser stumbles on the C++20 standard headers the
// document model pulls in; moc needs nothing of it.
#ifndef Q_MOC_RUN
#include "core/model/pm_node.h"
#endif

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QWebEngineView>

#include <functional>
#include <optional>

namespace quillet {

class ComposerController;

// The object the page posts its messages to, published on the web channel
// as "noteBridge".
class NoteBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void postMessage(const QJsonValue &body) { emit posted(body); }

signals:
    void posted(const QJsonValue &body);
};

// The web view in which a note is written: loads the bundled page, pushes the
// document, paper colour and scale into it once it has loaded, and turns its
// messages into the callbacks. The document is sent only when it differs from
// what the page is known to hold (the last one sent or received), so a change
// coming from the page is never echoed back to it.
class NoteComposerView : public QWebEngineView {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(const PMNode &)> onDocChanged;
        std::function<void()> onCommit;
        std::function<void()> onCancel;
    };

    // The page among the application's resources.
    static const QString pageResource;

    NoteComposerView(ComposerController *controller, Handlers handlers, QWidget *parent = nullptr);

    // The values to show; pushed at once when the page has loaded, else
    // when it finishes loading.
    void present(std::optional<PMNode> document, const QString &paperHex, double scale);

    bool isLoaded() const { return m_isLoaded; }
    const std::optional<PMNode> &pushedDocument() const { return m_pushedDocument; }

    // One message of the page, as posted to "noteBridge".
    void receive(const QJsonValue &body);

signals:
    // Every script the view evaluates in the page, in order.
    void scriptSent(const QString &script);

private:
    struct Pending {
        std::optional<PMNode> document;
        QString paperHex;
        double scale = 1;
    };

    void finishedLoading(bool ok);
    void pushIfReady();
    void send(const QString &script);

    QPointer<ComposerController> m_controller;
    const Handlers m_handlers;
    NoteBridge *m_bridge;
    std::optional<Pending> m_pending;
    bool m_isLoaded = false;
    std::optional<PMNode> m_pushedDocument;
    std::optional<double> m_pushedScale;
};

} // namespace quillet
