#include "note_composer_view.h"

#include "app/composers/composer_controller.h"
#include "app/composers/composer_scripts.h"
#include "app/composers/page_document.h"
#include "core/model/wire_decoding_error.h"
#include "design/note_face.h"
#include "widgets/support/shared_gl_context.h"

#include <QApplication>
#include <QBuffer>
#include <QChildEvent>
#include <QClipboard>
#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtConcurrent/QtConcurrentRun>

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

// The pictures under note pages are encoded on a thread of their own, one
// at a time: on Qt's shared pool an encode would hold up the bands the GUI
// thread's painting hands to that pool.
QThreadPool &underPageThreads()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *pool;
}

// The script that hands a page its picture, PNG-encoded as a data URL.
QString underPageScript(const QImage &picture)
{
    QByteArray png;
    if (!picture.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    return ComposerScripts::underPage(png);
}

} // namespace

NoteComposerView::NoteComposerView(ComposerController *controller, Handlers handlers, QWidget *parent)
    : NoteComposerView(parent)
{
    adopt(controller, std::move(handlers));
}

NoteComposerView::NoteComposerView(QWidget *parent)
    : QWebEngineView(withSharedGlContext(parent)), m_bridge(new NoteBridge(this)),
      m_channel(new QWebChannel(this))
{
    m_channel->registerObject(QStringLiteral("noteBridge"), m_bridge);
    connect(m_bridge, &NoteBridge::posted, this, &NoteComposerView::receive);
    connect(this, &QWebEngineView::loadFinished, this, &NoteComposerView::finishedLoading);
    installEventFilter(this); // keys that reach the view between two pages' widgets
    setUpPage();
}

NoteComposerView::~NoteComposerView()
{
    // The page outlives this part of the view, and runs the callbacks of the
    // scripts it had not answered as it goes: none of them is ours now.
    m_alive.reset();
    disconnect(page(), nullptr, this, nullptr);
    stopWatchingRenderer();
}

void NoteComposerView::setUpPage()
{
    // Veiled, the page shows nothing and the note drawn under it shows
    // through; unveiled, it shows the picture of that note it was given.
    page()->setBackgroundColor(Qt::transparent);
    page()->setWebChannel(m_channel);
    connect(page(), &QWebEnginePage::renderProcessTerminated, this, &NoteComposerView::pageEnded);
    connect(page(), &QWebEnginePage::renderProcessPidChanged, this, &NoteComposerView::watchRenderer);
    // Without the page nothing loads and the view stays an empty pane.
    if (QFile::exists(pageResource))
        load(QUrl(QStringLiteral("qrc") + pageResource));
}

void NoteComposerView::pageEnded()
{
    stopWatchingRenderer();
    // The page ended already (the engine's word after its process was seen
    // to exit): the fresh page is on its way. A fresh page that ends while
    // it loads is another page ending, made afresh like any other.
    if (m_life == PageLife::ended || m_life == PageLife::gone)
        return;
    m_notePushed = false;
    m_life = m_restarts >= maxRestarts ? PageLife::gone : PageLife::ended;
    emit pageGone();
    if (m_life == PageLife::gone)
        return;
    // Not from inside the old page's own signal: it goes with the restart.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_life == PageLife::ended)
                restartPage();
        },
        Qt::QueuedConnection);
}

void NoteComposerView::restartPage()
{
    if (m_life == PageLife::gone || !m_alive)
        return;
    if (m_restarts >= maxRestarts) {
        m_life = PageLife::gone;
        emit pageGone();
        return;
    }
    ++m_restarts;
    m_life = PageLife::reloading;
    m_notePushed = false;
    m_revealed = false;
    m_restoring = true;
    stopWatchingRenderer();
    QPointer<QWebEnginePage> old(page());
    const bool owned = old->parent() == this;
    disconnect(old, nullptr, this, nullptr);
    ++m_pageNumber; // what the old page still answers is not for this one
    // A profile of its own puts the page in a process of its own, never the
    // one that ended or hangs; it goes with the page.
    auto *profile = new QWebEngineProfile;
    auto *fresh = new QWebEnginePage(profile, this);
    profile->setParent(fresh);
    const bool focused = hasFocus() || (focusProxy() && focusProxy()->hasFocus());
    setPage(fresh);
    if (old && owned)
        old->deleteLater();
    setUpPage();
    if (focused)
        setFocus(Qt::OtherFocusReason);
}

void NoteComposerView::watchRenderer(qint64 pid)
{
    if (isGone() || (m_rendererExit && pid == m_watchedRenderer))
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
    m_controller->setReady(isLoaded());
}

void NoteComposerView::setUnderPage(const QImage &picture)
{
    if (picture.cacheKey() == m_underPage.cacheKey() || picture == m_underPage)
        return;
    m_underPage = picture;
    const quint64 given = ++m_underPagesGiven;
    m_underPageScript.reset();
    m_underPageEncoding.cancel();
    if (picture.isNull()) {
        m_underPageScript = ComposerScripts::underPage({});
        sendUnderPage();
        return;
    }
    // Started now, on its thread; what it makes is taken on the next turns
    // of the loop, and only while no later picture was given.
    QFuture<QString> encoding =
        QtConcurrent::run(&underPageThreads(), [picture] { return underPageScript(picture); });
    QPointer<NoteComposerView> self(this);
    m_underPageEncoding = spawn([self, given, encoding](CancellationToken token) -> QCoro::Task<> {
        QFuture<QString> encoded = encoding;
        QString script = co_await encoded;
        if (!self || token.isCancelled() || self->m_underPagesGiven != given)
            co_return;
        self->m_underPageScript = std::move(script);
        self->sendUnderPage();
    });
}

void NoteComposerView::sendUnderPage()
{
    if (!isLoaded() || !m_underPageScript || m_underPageSent == m_underPagesGiven)
        return;
    m_underPageSent = m_underPagesGiven;
    send(*m_underPageScript);
    sendVeil(); // an unveiling that waited for it
}

void NoteComposerView::setVeiled(bool veiled)
{
    if (m_veiled == veiled)
        return;
    m_veiled = veiled;
    m_revealed = false;
    sendVeil();
}

void NoteComposerView::sendVeil()
{
    if (!isLoaded() || !m_veiled || m_veilSent == m_veiled)
        return;
    // Unveiled, the page shows the picture under its text: it has it first.
    if (!*m_veiled && m_underPageSent != m_underPagesGiven)
        return;
    m_veilSent = m_veiled;
    send(ComposerScripts::veiled(*m_veiled));
}

bool NoteComposerView::isLoadable()
{
    return QFile::exists(pageResource);
}

void NoteComposerView::focusPage()
{
    watchKeys();
    if (isLoaded())
        send(ComposerScripts::focus());
}

void NoteComposerView::watchKeys()
{
    if (QWidget *keys = focusProxy())
        keys->installEventFilter(this);
}

void NoteComposerView::childEvent(QChildEvent *event)
{
    QWebEngineView::childEvent(event);
    // Each page draws into a widget of its own, made when it first shows:
    // a fresh page's takes the keys from the moment it is there.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    // The widget of a page gone may take the keyboard with it.
    if (event->removed() && !QApplication::focusWidget())
        QMetaObject::invokeMethod(this, &NoteComposerView::keepKeyboard, Qt::QueuedConnection);
}

void NoteComposerView::keepKeyboard()
{
    const QWidget *focused = QApplication::focusWidget();
    if ((focused && focused->isVisible()) || !isVisible())
        return;
    if (focusProxy() && !focusProxy()->isVisible())
        setFocusProxy(nullptr);
    setFocus(Qt::OtherFocusReason);
}

bool NoteComposerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != this && watched != focusProxy() && !(watched->isWidgetType() && watched->parent() == this))
        return QWebEngineView::eventFilter(watched, event);
    // A page's widget goes when a fresh page is made: the keyboard it had
    // stays with the view (whose keys go into the journal all the same) until
    // the fresh page's widget takes it, never nowhere.
    if (event->type() == QEvent::Hide && watched != this &&
        (!QApplication::focusWidget() || QApplication::focusWidget() == watched)) {
        QMetaObject::invokeMethod(this, &NoteComposerView::keepKeyboard, Qt::QueuedConnection);
        return false;
    }
    // Every key typed in the page is the page's: Ctrl+Return puts the note
    // up and Ctrl+Z undoes typing, rather than sending or undoing the board.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::InputMethod && !m_forwarding) {
        // What an input method commits is typed text like any other; what it
        // is still composing shows in the page meanwhile.
        auto *input = static_cast<QInputMethodEvent *>(event);
        if (!input->commitString().isEmpty()) {
            act(NoteJournal::text(input->commitString()));
            QInputMethodEvent composing(input->preeditString(), input->attributes());
            const bool was = std::exchange(m_forwarding, true);
            QCoreApplication::sendEvent(watched, &composing);
            m_forwarding = was;
            return true;
        }
        return QWebEngineView::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QWebEngineView::eventFilter(watched, event);
    // Keys reach the page only through the journal.
    if (event->type() == QEvent::KeyPress)
        typeKey(*static_cast<QKeyEvent *>(event));
    return true;
}

void NoteComposerView::typeKey(const QKeyEvent &key)
{
    if (key.type() != QEvent::KeyPress)
        return;
    std::optional<QJsonObject> action = NoteJournal::actionFor(key);
    if (!action)
        return;
    const bool commit = NoteJournal::isCommit(*action);
    const bool cancel = NoteJournal::isCancel(*action);
    act(std::move(*action));
    // The host puts the note away at the ending key; the page still takes
    // it, behind every entry before it, and answers with its commit (or its
    // cancel).
    if (commit)
        emit commitKeyPressed();
    else if (cancel)
        emit cancelKeyPressed();
}

void NoteComposerView::act(QJsonObject action)
{
    m_journal->add(std::move(action), QDateTime::currentMSecsSinceEpoch());
    emit entryJournaled();
    sendEntries();
}

void NoteComposerView::useJournal(std::shared_ptr<NoteJournal> journal)
{
    if (!journal || journal == m_journal)
        return;
    m_journal = std::move(journal);
    // What was stamped before this page goes to it once it holds the note.
    sendEntries();
}

void NoteComposerView::showComposing(const QString &text)
{
    if (isLoaded())
        send(ComposerScripts::composing(text));
}

void NoteComposerView::typeCommitKey()
{
    act(NoteJournal::commit());
}

void NoteComposerView::sendEntries()
{
    if (!isLoaded() || !m_notePushed)
        return;
    QJsonArray entries;
    for (const NoteJournal::Entry &entry : m_journal->entries())
        if (entry.seq > m_sentUpTo)
            entries.append(entry.action);
    if (entries.isEmpty())
        return;
    m_sentUpTo = m_journal->lastSeq();
    send(ComposerScripts::apply(entries));
}

void NoteComposerView::present(std::optional<PMNode> document, const QString &paperHex, double scale)
{
    m_pending = Pending{std::move(document), paperHex, scale};
    pushIfReady();
}

void NoteComposerView::finishedLoading(bool ok)
{
    // Only the page loading now: one that ended meanwhile is being replaced.
    if (!ok || (m_life != PageLife::loading && m_life != PageLife::reloading))
        return;
    m_life = PageLife::up;
    watchRenderer(page()->renderProcessPid());
    if (m_controller && m_controller->webView() == this)
        m_controller->setReady(true);
    watchKeys();
    // The keyboard kept by the view while a fresh page was made goes to it.
    if (QApplication::focusWidget() == this && focusProxy())
        focusProxy()->setFocus(Qt::OtherFocusReason);
    send(ComposerScripts::chromeOff());
    // A fresh page has been told nothing: the picture (once encoded) goes
    // ahead of the unveiling that shows it.
    m_veilSent.reset();
    m_underPageSent = 0;
    if (m_underPagesGiven != 0)
        sendUnderPage();
    sendVeil();
    m_pushedScale.reset();
    pushIfReady();
    send(ComposerScripts::focus());
    if (holdsDocument())
        emit documentHeld();
}

void NoteComposerView::pushIfReady()
{
    if (!isLoaded() || !m_pending)
        return;
    send(ComposerScripts::paper(m_pending->paperHex));
    if (!m_pushedScale || *m_pushedScale != m_pending->scale) {
        m_pushedScale = m_pending->scale;
        send(ComposerScripts::typography(m_pending->scale, DS::NoteFace::webFontFaceCSS()));
    }
    QJsonObject restore;
    if (std::exchange(m_restoring, false)) {
        // A fresh page: the document the last one was given, then every
        // entry since, so that it stands where the last one stood with the
        // same history to undo and redo. What the entries made before it
        // copied or cut went to the clipboard then: the page writes none
        // of it again.
        m_pushedDocument = m_givenDocument;
        restore.insert(QStringLiteral("seq"), double(m_givenAfter));
        restore.insert(QStringLiteral("quiet"), double(m_journal->lastSeq()));
        m_sentUpTo = m_givenAfter;
    } else if (m_notePushed && ComposerScripts::sameDocument(m_pending->document, m_pushedDocument)) {
        return;
    } else {
        m_pushedDocument = m_pending->document;
        // The page's document from here on: entries sent before it are
        // overwritten by it.
        m_acked = Acknowledged{m_pushedDocument, std::nullopt, std::nullopt, std::nullopt, m_sentUpTo};
        m_givenDocument = m_pushedDocument;
        m_givenAfter = m_sentUpTo;
        m_journal->restartAfter(m_sentUpTo);
    }
    const int sent = ++m_sentDocuments;
    restore.insert(QStringLiteral("gen"), sent);
    const QString script = ComposerScripts::document(m_pushedDocument, restore);
    emit scriptSent(script);
    m_notePushed = true;
    // Scripts run in the order they are sent: once this one has run, the
    // page holds the document.
    QPointer<NoteComposerView> self(this);
    std::weak_ptr<bool> alive = m_alive;
    page()->runJavaScript(script, [self, alive, number = m_pageNumber, sent](const QVariant &) {
        if (alive.expired() || !self || self->m_pageNumber != number || sent != self->m_sentDocuments ||
            self->m_heldDocument == sent)
            return;
        self->m_heldDocument = sent;
        emit self->documentHeld();
    });
    sendEntries();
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

bool NoteComposerView::acknowledge(const QJsonObject &message, const std::optional<PMNode> &document)
{
    const QJsonValue gen = message.value(QStringLiteral("gen"));
    if (gen.isDouble() && gen.toInt() != m_sentDocuments)
        return false;
    const QJsonValue seq = message.value(QStringLiteral("seq"));
    if (!seq.isDouble()) {
        if (document)
            m_acked.document = document;
        return true;
    }
    const qint64 applied = qint64(seq.toDouble());
    if (applied < m_acked.seq || applied > m_journal->lastSeq())
        return false;
    const bool more = applied > m_acked.seq;
    m_acked.seq = applied;
    if (document)
        m_acked.document = document;
    const QJsonObject selection = message.value(QStringLiteral("sel")).toObject();
    const QJsonValue anchor = selection.value(QStringLiteral("anchor"));
    const QJsonValue head = selection.value(QStringLiteral("head"));
    if (anchor.isDouble() && head.isDouble()) {
        m_acked.anchor = anchor.toInt();
        m_acked.head = head.toInt();
    }
    m_acked.storedMarks.reset();
    if (const QJsonValue stored = message.value(QStringLiteral("stored")); stored.isArray()) {
        std::vector<PMMark> marks;
        try {
            for (const QJsonValue &mark : stored.toArray())
                marks.push_back(PMMark::fromJson(WireValue(mark)));
            m_acked.storedMarks = std::move(marks);
        } catch (const std::exception &) {
        }
    }
    m_journal->applied(applied);
    if (more)
        emit entriesApplied();
    return true;
}

void NoteComposerView::copied(const QJsonObject &message)
{
    auto *content = new QMimeData;
    content->setText(message.value(QStringLiteral("text")).toString());
    if (const QJsonValue html = message.value(QStringLiteral("html")); html.isString())
        content->setHtml(html.toString());
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(content);
    else
        delete content;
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
        if (!acknowledge(message, document))
            return; // of a document replaced since
        m_pushedDocument = document;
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
        if (document && !acknowledge(message, document))
            return;
        if (ComposerScripts::sameDocument(document, m_pushedDocument))
            document.reset(); // nothing the host has not been told
        else if (document)
            m_pushedDocument = document;
        if (m_handlers.onCommit)
            m_handlers.onCommit(document);
    } else if (kind == u"state") {
        acknowledge(message, std::nullopt);
    } else if (kind == u"copied") {
        copied(message);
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
