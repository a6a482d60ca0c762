#include "note_composer_view.h"

#include "app/composers/composer_controller.h"
#include "app/composers/composer_scripts.h"
#include "core/model/wire_decoding_error.h"
#include "design/note_face.h"
#include "widgets/support/shared_gl_context.h"

#include <QFile>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEnginePage>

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
    : QWebEngineView(withSharedGlContext(parent)), m_controller(controller), m_handlers(std::move(handlers)),
      m_bridge(new NoteBridge(this))
{
    // The native note face shows through: the page draws no background.
    page()->setBackgroundColor(Qt::transparent);
    auto *channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("noteBridge"), m_bridge);
    page()->setWebChannel(channel);
    connect(m_bridge, &NoteBridge::posted, this, &NoteComposerView::receive);
    connect(this, &QWebEngineView::loadFinished, this, &NoteComposerView::finishedLoading);
    if (m_controller)
        m_controller->setWebView(this);
    // Without the page nothing loads and the view stays an empty pane.
    if (QFile::exists(pageResource))
        load(QUrl(QStringLiteral("qrc") + pageResource));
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
    if (m_controller && m_controller->webView() == this)
        m_controller->setReady(true);
    send(ComposerScripts::chromeOff());
    pushIfReady();
    send(ComposerScripts::focus());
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
    send(ComposerScripts::document(m_pushedDocument));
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
        const QJsonValue pm = message.value(QStringLiteral("pm"));
        if (pm.isUndefined())
            return;
        std::optional<PMNode> document;
        try {
            document = PMNode::fromJson(WireValue(pm));
        } catch (const std::exception &) {
            return; // the note keeps its last staged document
        }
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
        if (m_handlers.onCommit)
            m_handlers.onCommit();
    } else if (kind == u"cancel") {
        if (m_handlers.onCancel)
            m_handlers.onCancel();
    }
}

} // namespace quillet
