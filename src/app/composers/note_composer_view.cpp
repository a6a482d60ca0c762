#include "note_composer_view.h"

#include "app/composers/composer_controller.h"
#include "app/composers/composer_scripts.h"
#include "app/composers/page_document.h"
#include "core/model/wire_decoding_error.h"
#include "design/note_face.h"
#include "widgets/support/shared_gl_context.h"

#include <QBuffer>
#include <QFile>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>

#include <algorithm>
#include <memory>

#include <sys/syscall.h>
#include <unistd.h>

namespace quillet {

const QString NoteComposerView::pageResource = QStringLiteral(":/quillet/note-composer/dist/index.html");

namespace {

// The parent handed on, once the engine's shared GL context is there: it
// must be before the view itself is made.
QWidget *withSharedGlContext(QWidget *parent)
{
    SharedGlContext::ensure();
    return parent;
}

} // namespace

NoteComposerView::NoteComposerView(ComposerController *controller, Handlers handlers, QWidget *parent)
    : NoteComposerView(parent)
{
    adopt(controller, std::move(handlers));
}

NoteComposerView::NoteComposerView(QWidget *parent)
    : QWebEngineView(withSharedGlContext(parent)), m_bridge(new NoteBridge(this))
{
    // Veiled, the page shows nothing and the note drawn under it shows
    // through; unveiled, it shows the picture of that note it was given.
    page()->setBackgroundColor(Qt::transparent);
    auto *channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("noteBridge"), m_bridge);
    page()->setWebChannel(channel);
    connect(m_bridge, &NoteBridge::posted, this, &NoteComposerView::receive);
    connect(this, &QWebEngineView::loadFinished, this, &NoteComposerView::finishedLoading);
    connect(page(), &QWebEnginePage::renderProcessTerminated, this, &NoteComposerView::pageEnded);
    connect(page(), &QWebEnginePage::renderProcessPidChanged, this, &NoteComposerView::watchRenderer);
    // Without the page nothing loads and the view stays an empty pane.
    if (QFile::exists(pageResource))
        load(QUrl(QStringLiteral("qrc") + pageResource));
}

NoteComposerView::~NoteComposerView()
{
    // The page outlives this part of the view; what it says while it goes
    // is no longer ours.
    disconnect(page(), nullptr, this, nullptr);
    stopWatchingRenderer();
}

void NoteComposerView::pageEnded()
{
    stopWatchingRenderer();
    if (m_gone)
        return;
    m_isLoaded = false;
    m_gone = true;
    emit pageGone();
}

void NoteComposerView::watchRenderer(qint64 pid)
{
    if (m_gone || (m_rendererExit && pid == m_watchedRenderer))
        return;
    stopWatchingRenderer();
    if (pid <= 0)
        return;
#ifdef SYS_pidfd_open
    // A process handle stays this process's even once its number is reused,
    // and reads as readable once the process has exited.
    const int handle = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (handle < 0)
        return;
    m_watchedRenderer = pid;
    m_rendererExit = new QSocketNotifier(handle, QSocketNotifier::Read, this);
    connect(m_rendererExit, &QSocketNotifier::activated, this, [this] {
        const qint64 exited = m_watchedRenderer;
        stopWatchingRenderer();
        // Only while it is still this page's process: pages share processes,
        // and a page may have moved to a new one meanwhile.
        if (exited == page()->renderProcessPid())
            pageEnded();
    });
#endif
}

void NoteComposerView::stopWatchingRenderer()
{
    m_watchedRenderer = 0;
    if (!m_rendererExit)
        return;
    m_rendererExit->setEnabled(false);
    ::close(int(m_rendererExit->socket()));
    // It may be in the middle of telling of the exit.
    m_rendererExit->deleteLater();
    m_rendererExit = nullptr;
}

void NoteComposerView::adopt(ComposerController *controller, Handlers handlers)
{
    m_controller = controller;
    m_handlers = std::move(handlers);
    if (!m_controller)
        return;
    m_controller->setWebView(this);
    m_controller->setReady(m_isLoaded);
}

void NoteComposerView::setUnderPage(const QImage &picture)
{
    if (picture == m_underPage)
        return;
    m_underPage = picture;
    if (m_isLoaded)
        sendUnderPage();
}

void NoteComposerView::sendUnderPage()
{
    QByteArray png;
    if (!m_underPage.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        m_underPage.save(&buffer, "PNG");
    }
    send(ComposerScripts::underPage(png));
}

void NoteComposerView::setVeiled(bool veiled)
{
    if (m_veiled == veiled)
        return;
    m_veiled = veiled;
    m_revealed = false;
    if (m_isLoaded)
        send(ComposerScripts::veiled(veiled));
}

bool NoteComposerView::isLoadable()
{
    return QFile::exists(pageResource);
}

void NoteComposerView::focusPage(std::function<void()> then)
{
    watchKeys();
    if (!m_isLoaded) {
        then();
        return;
    }
    emit scriptSent(ComposerScripts::focus());
    QPointer<NoteComposerView> self(this);
    page()->runJavaScript(ComposerScripts::focus(), [self, then = std::move(then)](const QVariant &) {
        if (self)
            then();
    });
}

void NoteComposerView::watchKeys()
{
    if (QWidget *keys = focusProxy())
        keys->installEventFilter(this);
}

bool NoteComposerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != focusProxy())
        return QWebEngineView::eventFilter(watched, event);
    // Every key typed in the page is the page's: Ctrl+Return puts the note
    // up and Ctrl+Z undoes typing, rather than sending or undoing the board.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // Keys of our own pass straight on.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || m_typing)
        return QWebEngineView::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool press = event->type() == QEvent::KeyPress;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool commit = press && enter && key->modifiers().testFlag(Qt::ControlModifier);
    const bool cancel = press && key->key() == Qt::Key_Escape;
    if (m_holdingKeys)
        hold(*key);
    else if (commit || cancel || m_gone)
        typeKey(*key);
    else {
        handPassing(*key);
        return QWebEngineView::eventFilter(watched, event);
    }
    // The host puts the note away at the ending key; the page still takes
    // the key, behind every key before it, and answers with its commit (or
    // its cancel).
    if (commit)
        emit commitKeyPressed();
    else if (cancel)
        emit cancelKeyPressed();
    return true;
}

namespace {

// The quick item through which the page takes its keys. The view's focus
// proxy passes keys on to it only while the proxy has the keyboard; the item
// itself passes on whatever it is given.
QQuickItem *pageKeyItem(const QWidget *proxy)
{
    const auto *control = proxy ? proxy->findChild<QQuickRenderControl *>() : nullptr;
    const QQuickWindow *scene = control ? control->window() : nullptr;
    if (!scene || !scene->contentItem())
        return nullptr;
    // The page's item is the scene's one leaf.
    QList<QQuickItem *> pending = scene->contentItem()->childItems();
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        const QList<QQuickItem *> children = item->childItems();
        if (children.isEmpty())
            return item;
        pending = children + pending;
    }
    return nullptr;
}

} // namespace

QObject *NoteComposerView::keyTarget()
{
    watchKeys();
    // Keys typed before the keyboard moved on (the note put up, the window
    // closed) still reach the page.
    if (!m_keyItem)
        m_keyItem = pageKeyItem(focusProxy());
    if (m_keyItem)
        return m_keyItem;
    return focusProxy() ? static_cast<QObject *>(focusProxy()) : this;
}

void NoteComposerView::typeKey(const QKeyEvent &key)
{
    if (m_holdingKeys) {
        hold(key);
        return;
    }
    hand(keyTarget(), key);
}

void NoteComposerView::hold(const QKeyEvent &key)
{
    m_heldKeys.emplace_back(key.clone());
    if (key.type() == QEvent::KeyPress)
        emit keyHeld();
}

void NoteComposerView::hand(QObject *target, const QKeyEvent &key)
{
    handPassing(key);
    if (m_gone)
        return; // nothing takes it now; it stays on record
    const bool wasTyping = std::exchange(m_typing, true);
    std::unique_ptr<QKeyEvent> copy(key.clone());
    QCoreApplication::sendEvent(target, copy.get());
    m_typing = wasTyping;
}

void NoteComposerView::handPassing(const QKeyEvent &key)
{
    if (key.type() != QEvent::KeyPress)
        return;
    m_keysHanded.emplace_back(key.clone());
    emit keyHanded();
}

std::vector<const QKeyEvent *> NoteComposerView::keysNotTaken() const
{
    std::vector<const QKeyEvent *> keys;
    for (size_t i = size_t(std::clamp(m_keysTaken, 0, keysHanded())); i < m_keysHanded.size(); ++i)
        keys.push_back(m_keysHanded[i].get());
    return keys;
}

std::vector<const QKeyEvent *> NoteComposerView::heldKeys() const
{
    std::vector<const QKeyEvent *> keys;
    for (const auto &key : m_heldKeys)
        keys.push_back(key.get());
    return keys;
}

void NoteComposerView::holdKeys()
{
    watchKeys();
    m_holdingKeys = true;
}

void NoteComposerView::typeKeys(const std::vector<std::unique_ptr<QKeyEvent>> &keys)
{
    // Ahead of any key held meanwhile: these were typed first.
    QObject *target = keyTarget();
    for (const auto &key : keys)
        hand(target, *key);
}

void NoteComposerView::releaseKeys()
{
    m_holdingKeys = false;
    typeKeys(std::exchange(m_heldKeys, {}));
}

void NoteComposerView::typeCommitKey()
{
    typeKey(QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r")));
    typeKey(QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r")));
}

void NoteComposerView::present(std::optional<PMNode> document, const QString &paperHex, double scale)
{
    m_pending = Pending{std::move(document), paperHex, scale};
    pushIfReady();
}

void NoteComposerView::finishedLoading(bool ok)
{
    if (!ok || m_isLoaded)
        return;
    m_isLoaded = true;
    watchRenderer(page()->renderProcessPid());
    if (m_controller && m_controller->webView() == this)
        m_controller->setReady(true);
    watchKeys();
    send(ComposerScripts::chromeOff());
    if (!m_underPage.isNull())
        sendUnderPage(); // ahead of the unveiling that shows it
    if (m_veiled)
        send(ComposerScripts::veiled(*m_veiled));
    pushIfReady();
    send(ComposerScripts::focus());
    if (holdsDocument())
        emit documentHeld();
}

void NoteComposerView::pushIfReady()
{
    if (!m_isLoaded || !m_pending)
        return;
    send(ComposerScripts::paper(m_pending->paperHex));
    if (!m_pushedScale || *m_pushedScale != m_pending->scale) {
        m_pushedScale = m_pending->scale;
        send(ComposerScripts::typography(m_pending->scale, DS::NoteFace::webFontFaceCSS()));
    }
    if (ComposerScripts::sameDocument(m_pending->document, m_pushedDocument))
        return;
    m_pushedDocument = m_pending->document;
    const QString script = ComposerScripts::document(m_pushedDocument);
    emit scriptSent(script);
    // Scripts run in the order they are sent: once this one has run, the
    // page holds the document.
    const int sent = ++m_sentDocuments;
    QPointer<NoteComposerView> self(this);
    page()->runJavaScript(script, [self, sent](const QVariant &) {
        if (!self || sent != self->m_sentDocuments || self->m_heldDocument == sent)
            return;
        self->m_heldDocument = sent;
        emit self->documentHeld();
    });
}

std::optional<PMNode> NoteComposerView::documentFrom(const QJsonValue &pm) const
{
    if (pm.isUndefined() || pm.isNull())
        return std::nullopt;
    try {
        return PageDocument::cleaned(PMNode::fromJson(WireValue(pm)));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void NoteComposerView::takenWith(const QJsonObject &message)
{
    const QJsonValue keys = message.value(QStringLiteral("keys"));
    // A page that does not count is taken to hold every key handed to it:
    // a key typed twice would be worse than one missing.
    const int taken =
        keys.isDouble() ? int(std::clamp(keys.toDouble(), 0.0, double(keysHanded()))) : keysHanded();
    m_keysTaken = std::max(m_keysTaken, taken);
}

void NoteComposerView::send(const QString &script)
{
    emit scriptSent(script);
    page()->runJavaScript(script);
}

void NoteComposerView::receive(const QJsonValue &body)
{
    if (!body.isObject())
        return;
    const QJsonObject message = body.toObject();
    const QJsonValue type = message.value(QStringLiteral("type"));
    if (!type.isString())
        return;
    const QString kind = type.toString();
    if (kind == u"docChanged") {
        const std::optional<PMNode> document = documentFrom(message.value(QStringLiteral("pm")));
        if (!document)
            return; // the note keeps its last staged document
        m_pushedDocument = document;
        takenWith(message);
        if (m_handlers.onDocChanged)
            m_handlers.onDocChanged(*document);
    } else if (kind == u"selectionChanged") {
        const QJsonValue marksValue = message.value(QStringLiteral("marks"));
        if (!marksValue.isObject())
            return;
        const QJsonObject marks = marksValue.toObject();
        const auto flag = [&](const char *key) {
            const QJsonValue value = marks.value(QLatin1String(key));
            return value.isBool() && value.toBool();
        };
        ActiveMarks active;
        active.bold = flag("bold");
        active.italic = flag("italic");
        active.underline = flag("underline");
        active.strike = flag("strike");
        const QJsonValue color = marks.value(QStringLiteral("color"));
        if (color.isString())
            active.color = color.toString();
        if (m_controller)
            m_controller->setMarks(active);
    } else if (kind == u"commit") {
        // The page's document at the key: whatever change messages are still
        // on their way, this is the note that is kept.
        std::optional<PMNode> document = documentFrom(message.value(QStringLiteral("pm")));
        if (document)
            takenWith(message);
        if (ComposerScripts::sameDocument(document, m_pushedDocument))
            document.reset(); // nothing the host has not been told
        else if (document)
            m_pushedDocument = document;
        if (m_handlers.onCommit)
            m_handlers.onCommit(document);
    } else if (kind == u"revealed") {
        if (m_veiled == false && !m_revealed) {
            m_revealed = true;
            emit revealed();
        }
    } else if (kind == u"cancel") {
        if (m_handlers.onCancel)
            m_handlers.onCancel();
    }
}

} // namespace quillet
