#include "app/composers/composer_controller.h"
#include "app/composers/composer_scripts.h"
#include "app/composers/app_typing.h"
#include "app/composers/note_journal.h"
#include "app/composers/note_composer_view.h"
#include "app/composers/page_document.h"
#include "design/design_resources.h"
#include "design/paper.h"

#include "support/event_loop.h"
#include "support/loopback_http_server.h"
#include "support/slow_note_page.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <tuple>
#include <unistd.h>
#include <variant>

using namespace quillet;

namespace {

PMNode textDoc(const QString &text, std::optional<std::vector<PMMark>> marks = std::nullopt)
{
    return PMNode::doc({PMNode::paragraph({PMNode::textNode(text, std::move(marks))})});
}

PMNode fromJsonText(const char *json)
{
    return PMNode::fromJson(WireValue(QJsonDocument::fromJson(json).object()));
}

// The page in a real web engine, inside a window with a line edit that holds
// the focus at first.
class NoteComposerPage : public ::testing::Test {
protected:
    NoteComposerPage()
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        view = new NoteComposerView(&controller,
                                    {[this](const PMNode &doc) { changes.push_back(doc); },
                                     [this](std::optional<PMNode> doc) {
                                         // The page's last word, when it says more than it had.
                                         if (doc)
                                             changes.push_back(*doc);
                                         ++commits;
                                     },
                                     [this] { ++cancels; }},
                                    &window);
        layout->addWidget(view);
        scripts = std::make_unique<QSignalSpy>(view, &NoteComposerView::scriptSent);
        window.resize(448, 520);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        field->setFocus();
    }

    bool load()
    {
        return test::runUntil([this] { return view->isLoaded(); }, 20000);
    }

    QVariant evaluate(const QString &script)
    {
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        test::runUntil([&] { return done; }, 5000);
        return result;
    }

    std::optional<PMNode> pageDocument()
    {
        const QVariant json = evaluate(QStringLiteral("window.noteComposer.doc()"));
        if (!json.isValid())
            return std::nullopt;
        return PMNode::fromJson(WireValue(QJsonObject::fromVariantMap(json.toMap())));
    }

    QStringList sentSince(qsizetype from) const
    {
        QStringList sent;
        for (qsizetype i = from; i < scripts->count(); ++i)
            sent << scripts->at(i).at(0).toString();
        return sent;
    }

    QWidget window;
    QLineEdit *field = nullptr;
    ComposerController controller;
    NoteComposerView *view = nullptr;
    std::unique_ptr<QSignalSpy> scripts;
    std::vector<PMNode> changes;
    int commits = 0;
    int cancels = 0;
};

} // namespace

TEST_F(NoteComposerPage, ShowsTheHostsDocumentAndHandsTypedChangesBackWithoutEchoes)
{
    const PMNode hello = textDoc(QStringLiteral("hello"));
    view->present(hello, QStringLiteral("#f4bfcb"), 1.6);
    ASSERT_TRUE(load());
    EXPECT_TRUE(controller.isReady());
    const QStringList first = sentSince(0);
    ASSERT_EQ(first.size(), 5);
    EXPECT_EQ(first[0], QStringLiteral("window.noteComposer && window.noteComposer.setChrome(false)"));
    EXPECT_EQ(first[1], QStringLiteral("window.noteComposer && window.noteComposer.setPaper(\"#f4bfcb\")"));
    EXPECT_TRUE(first[2].contains(QStringLiteral("'--note-size','33.6px'")));
    EXPECT_TRUE(first[3].startsWith(QStringLiteral("window.noteComposer && window.noteComposer.setDoc({")));
    EXPECT_EQ(first[4], QStringLiteral("window.noteComposer && window.noteComposer.focus()"));
    EXPECT_EQ(pageDocument(), hello);
    EXPECT_EQ(evaluate(QStringLiteral("getComputedStyle(document.querySelector('.note-editor')).fontSize")),
              QStringLiteral("33.6px"));

    // Typing at the end of the text comes back as a change; the host's own
    // document was never reported (a bounded look that nothing comes).
    test::runToSeeNothingMoreComes(150);
    EXPECT_TRUE(changes.empty());
    evaluate(QStringLiteral("document.execCommand('insertText', false, ' there')"));
    ASSERT_TRUE(test::runUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes.back().plainText(), QStringLiteral("hello there"));
    EXPECT_EQ(view->pushedDocument(), changes.back());
    QDir().mkpath(QStringLiteral("renders"));
    window.grab().save(QStringLiteral("renders/note_composer_page.png"));

    // The host stages the change and shows it again: only the paper goes out.
    const qsizetype before = scripts->count();
    view->present(changes.back(), QStringLiteral("#f4bfcb"), 1.6);
    EXPECT_EQ(sentSince(before), QStringList{QStringLiteral(
                                     "window.noteComposer && window.noteComposer.setPaper(\"#f4bfcb\")")});
    // A scale change sends new typography but no document.
    view->present(changes.back(), QStringLiteral("#f7dfa6"), 2);
    const QStringList scaled = sentSince(before + 1);
    ASSERT_EQ(scaled.size(), 2);
    EXPECT_TRUE(scaled[1].contains(QStringLiteral("'--note-size','42.0px'")));
    // A different document (discarding the edit) is sent.
    view->present(hello, QStringLiteral("#f7dfa6"), 2);
    ASSERT_TRUE(sentSince(before + 3).last().contains(QStringLiteral("setDoc(")));
    EXPECT_EQ(pageDocument(), hello);
}

TEST_F(NoteComposerPage, MarksAndColoursReachThePageAndComeBackAsActiveMarks)
{
    view->present(textDoc(QStringLiteral("ab")), QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    QSignalSpy marksChanged(&controller, &ComposerController::marksChanged);

    controller.command(QStringLiteral("bold"));
    ASSERT_TRUE(test::runUntil([&] { return controller.marks().bold; }));
    controller.command(QStringLiteral("italic"));
    controller.setTextColor(QStringLiteral("#c94a66"));
    ASSERT_TRUE(test::runUntil([&] { return controller.marks().color.has_value(); }));
    EXPECT_TRUE(controller.marks().italic);
    EXPECT_FALSE(controller.marks().underline);
    EXPECT_EQ(controller.marks().color, QStringLiteral("#c94a66"));

    evaluate(QStringLiteral("document.execCommand('insertText', false, 'c')"));
    ASSERT_TRUE(test::runUntil([&] { return !changes.empty(); }));
    const PMNode expected = PMNode::doc({PMNode::paragraph(
        {PMNode::textNode(QStringLiteral("ab")),
         PMNode::textNode(QStringLiteral("c"),
                          std::vector<PMMark>{PMMark::bold(), PMMark::italic(),
                                              PMMark::textColor(QStringLiteral("#c94a66"))})})});
    EXPECT_EQ(changes.back(), expected);

    // Keys typed into the view reach the page the same way.
    const size_t before = changes.size();
    QWidget *keys = view->focusProxy() ? view->focusProxy() : view;
    QTest::keyClicks(keys, QStringLiteral("de"));
    ASSERT_TRUE(test::runUntil(
        [&] { return changes.size() > before && changes.back().plainText().endsWith(u"de"); }));
    EXPECT_EQ(changes.back().plainText(), QStringLiteral("abcde"));

    // Back to the default ink: no colour at the selection.
    controller.setTextColor(std::nullopt);
    ASSERT_TRUE(test::runUntil([&] { return !controller.marks().color.has_value(); }));
    EXPECT_GT(marksChanged.count(), 0);
}

// A format-bar action while the page is still loading goes into the note's
// journal in its place among the keys (here after "ab", before "cd"), and
// reaches the page with them once it holds the note; the focus moves to the
// page at once.
TEST_F(NoteComposerPage, CallsBeforeReadyWaitInTheJournalInTheirPlaceAndTheFocusMovesToThePage)
{
    ASSERT_TRUE(field->hasFocus() || window.focusWidget() == field);
    view->act(NoteJournal::text(QStringLiteral("ab")));
    controller.command(QStringLiteral("bold")); // the page is still loading
    EXPECT_FALSE(controller.isReady());
    view->act(NoteJournal::text(QStringLiteral("cd")));
    QWidget *focused = window.focusWidget();
    EXPECT_TRUE(focused == view || focused == view->focusProxy());

    view->present(std::nullopt, QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    view->typeCommitKey();
    ASSERT_TRUE(test::runUntil([&] { return commits == 1; }));
    EXPECT_EQ(view->pushedDocument(),
              PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("ab")),
                                              PMNode::textNode(QStringLiteral("cd"),
                                                               std::vector<PMMark>{PMMark::bold()})})}));
    // The page tells the marks at its caret in a message of their own, which
    // may come after the commit's.
    EXPECT_TRUE(test::runUntil([&] { return controller.marks().bold; }))
        << "the page never said bold is on at its caret";
}

// The note's face blocks its text until it has loaded. Unveiled while the
// face is still on its way (as on a busy machine), the page would show the
// picture under it with no text on it, over the text the app draws beneath;
// so it unveils, and says it shows, only once the face is in.
TEST_F(NoteComposerPage, SaysItShowsOnlyOnceTheNotesFaceHasLoaded)
{
    QFile faceFile(DesignResources::root() + QStringLiteral("/fonts/Gaegu-Bold.ttf"));
    ASSERT_TRUE(faceFile.open(QIODevice::ReadOnly)) << faceFile.fileName().toStdString();
    test::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    test::LoopbackHttpServer::Response face;
    face.body = faceFile.readAll();
    face.contentType = "font/ttf";
    face.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
    face.delayMs = 1500; // a face far slower than two frames
    server.setRoute("GET", QStringLiteral("/face.ttf"), face);
    view->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);

    view->present(textDoc(QStringLiteral("see you at eight")), QStringLiteral("#f4bfcb"), 1);
    view->setVeiled(true);
    ASSERT_TRUE(load());
    ASSERT_TRUE(test::runUntil([&] { return view->holdsDocument(); }, 10000));
    // The face comes from the slow server from here on.
    evaluate(QStringLiteral("document.getElementById('quillet-note-face').textContent = "
                            "\"@font-face{font-family:'Gaegu';font-style:normal;font-weight:700;"
                            "font-display:block;src:url('%1') format('truetype')}\"; true")
                 .arg(server.url(QStringLiteral("/face.ttf")).toString()));

    view->setVeiled(false);
    ASSERT_TRUE(test::runUntil([&] { return view->isRevealed(); }, 20000));
    EXPECT_EQ(server.requests(QStringLiteral("/face.ttf")).size(), 1);
    EXPECT_TRUE(
        evaluate(QStringLiteral("(() => { const s = getComputedStyle(document.querySelector('.note-editor'));"
                                " return document.fonts.check(`${s.fontWeight} ${s.fontSize} "
                                "${s.fontFamily}`); })()"))
            .toBool())
        << "the page said it shows before its face had loaded";
}

namespace {

QImage underPagePicture(QColor colour)
{
    QImage picture(448, 448, QImage::Format_ARGB32_Premultiplied);
    picture.fill(colour);
    return picture;
}

QString underPageScriptFor(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return ComposerScripts::underPage(png);
}

} // namespace

// The picture under the page is encoded away from the UI thread: giving it
// returns before it is sent, the unveiling asked for meanwhile waits for it,
// and a picture given before the last one and encoded late never reaches
// the page (it would cover the newer one).
TEST_F(NoteComposerPage, OnlyThePictureGivenLastReachesThePageAheadOfItsUnveiling)
{
    view->present(textDoc(QStringLiteral("milk")), QStringLiteral("#f4bfcb"), 1);
    view->setVeiled(true);
    ASSERT_TRUE(load());
    ASSERT_TRUE(test::runUntil([&] { return view->holdsDocument(); }, 10000));
    const qsizetype from = scripts->count();
    const QImage last = underPagePicture(Qt::blue);
    view->setUnderPage(underPagePicture(Qt::red));
    view->setUnderPage(last);
    view->setVeiled(false);
    EXPECT_TRUE(sentSince(from).filter(QStringLiteral("setUnderPage(")).isEmpty())
        << "a picture was encoded on the UI thread";
    EXPECT_FALSE(sentSince(from).contains(ComposerScripts::veiled(false)))
        << "the unveiling went out before its picture was encoded";

    ASSERT_TRUE(test::runUntil([&] { return view->isRevealed(); }, 20000));
    const QStringList sent = sentSince(from);
    const QStringList pictures = sent.filter(QStringLiteral("setUnderPage("));
    ASSERT_EQ(pictures.size(), 1) << "an older picture reached the page";
    EXPECT_EQ(pictures.first(), underPageScriptFor(last));
    EXPECT_LT(sent.indexOf(pictures.first()), sent.indexOf(ComposerScripts::veiled(false)));
    EXPECT_TRUE(view->holdsUnderPage());
}

// A page that loads before its picture is encoded, or after, is given it
// ahead of the unveiling that shows it, and shows it.
TEST_F(NoteComposerPage, APictureGivenBeforeThePageLoadsReachesItOnceEncoded)
{
    const QImage picture = underPagePicture(QColor(0x20, 0x80, 0x40));
    view->present(textDoc(QStringLiteral("milk")), QStringLiteral("#f4bfcb"), 1);
    view->setVeiled(true);
    view->setUnderPage(picture);
    view->setVeiled(false);
    ASSERT_TRUE(load());
    ASSERT_TRUE(test::runUntil([&] { return view->isRevealed(); }, 20000));
    const QStringList sent = sentSince(0);
    const qsizetype shown = sent.indexOf(underPageScriptFor(picture));
    ASSERT_GE(shown, 0) << "the page never had its picture";
    EXPECT_LT(shown, sent.indexOf(ComposerScripts::veiled(false)));
    EXPECT_TRUE(evaluate(QStringLiteral("getComputedStyle(document.documentElement)"
                                        ".getPropertyValue('--under').includes('data:image/png')"))
                    .toBool());
}

TEST_F(NoteComposerPage, MessagesFromThePage)
{
    // Escape and ⌘↩ through the page, posted back over the web channel.
    view->present(std::nullopt, QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    QTest::keyClick(view->focusProxy(), Qt::Key_Escape);
    ASSERT_TRUE(test::runUntil([&] { return cancels == 1; }));
    QTest::keyClick(view->focusProxy(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(test::runUntil([&] { return commits == 1; }));
    // The commit carries the page's document as it stands.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(ComposerScripts::sameDocument(changes.back(), PMNode::emptyDoc()));

    // Malformed bodies are ignored without a trace.
    const PMNode kept = textDoc(QStringLiteral("kept"));
    view->receive(QJsonObject{{"type", "docChanged"}, {"pm", kept.toJson()}});
    ASSERT_EQ(changes.size(), 2u);
    const QJsonValue ignored[] = {
        QJsonValue(QStringLiteral("docChanged")),
        QJsonObject{},
        QJsonObject{{"pm", kept.toJson()}},
        QJsonObject{{"type", 3}},
        QJsonObject{{"type", "somethingElse"}},
        QJsonObject{{"type", "docChanged"}},
        QJsonObject{{"type", "docChanged"}, {"pm", QJsonObject{{"text", "no type"}}}},
        QJsonObject{{"type", "selectionChanged"}, {"marks", "bold"}},
    };
    for (const QJsonValue &body : ignored)
        view->receive(body);
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(view->pushedDocument(), kept);
    EXPECT_EQ(controller.marks(), ActiveMarks{});
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(cancels, 1);

    view->receive(QJsonObject{{"type", "selectionChanged"},
                              {"marks", QJsonObject{{"italic", true}, {"bold", "yes"}, {"color", 7}}}});
    EXPECT_EQ(controller.marks(), (ActiveMarks{false, true, false, false, std::nullopt}));
}

TEST_F(NoteComposerPage, DocumentsAreComparedAsThePageHoldsThem)
{
    view->present(PMNode::emptyDoc(), QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    // The page writes an empty paragraph without "content" and whole numbers
    // however it likes: still the same document, so nothing is sent back.
    view->receive(QJsonObject{
        {"type", "docChanged"},
        {"pm", QJsonDocument::fromJson(R"({"type":"doc","attrs":{"v":2.0},"content":[{"type":"paragraph"}]})")
                   .object()}});
    ASSERT_EQ(changes.size(), 1u);
    const qsizetype before = scripts->count();
    view->present(
        fromJsonText(R"({"type":"doc","attrs":{"v":2},"content":[{"type":"paragraph","content":[]}]})"),
        QStringLiteral("#f4bfcb"), 1);
    EXPECT_EQ(sentSince(before).size(), 1); // the paper only

    // None after a document sends "null" once; none after none sends nothing.
    view->present(std::nullopt, QStringLiteral("#f4bfcb"), 1);
    view->present(std::nullopt, QStringLiteral("#f4bfcb"), 1);
    const QStringList sent = sentSince(before + 1);
    EXPECT_EQ(sent.filter(QStringLiteral("window.noteComposer && window.noteComposer.setDoc(null,")).size(), 1);
}

namespace {

// Every node and mark of a document, for checking what kinds it holds.
void visit(const PMNode &node, const std::function<void(const PMNode &)> &each)
{
    each(node);
    if (node.content)
        for (const PMNode &child : *node.content)
            visit(child, each);
}

} // namespace

TEST_F(NoteComposerPage, PastedStyledTextKeepsOnlyTheNotesTypesAndColours)
{
    view->present(std::nullopt, QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    view->setFocus();
    evaluate(ComposerScripts::focus());

    struct Case {
        const char *css;
        std::optional<QString> kept;
    };
    const std::vector<Case> cases{
        {"rgb(255, 0, 0)", QStringLiteral("#c94a66")},
        {"rgb(201, 74, 102)", QStringLiteral("#c94a66")},
        {"#C94A66", QStringLiteral("#c94a66")},
        {"#7a4d9c", QStringLiteral("#7a4d9c")},
        {"var(--x)", std::nullopt},
        {"var(--x, red)", std::nullopt},
        {"blue", QStringLiteral("#2f6f9b")},
        {"navy", QStringLiteral("#2f6f9b")},
        {"hsl(140, 40%, 35%)", QStringLiteral("#3f7d4e")},
        {"orange", QStringLiteral("#c9781f")},
        {"rebeccapurple", QStringLiteral("#7a4d9c")},
        {"darkred", QStringLiteral("#c94a66")},
        {"#333", std::nullopt},
        {"black", std::nullopt},
        {"white", std::nullopt},
        {"#2f2a26", std::nullopt},
        {"transparent", std::nullopt},
        {"rgba(255, 0, 0, 0.2)", std::nullopt},
        {"currentcolor", std::nullopt},
        {"inherit", std::nullopt},
        {"not a colour", std::nullopt},
    };
    // One pasted piece holds every case, each in a word of its own, among
    // kinds of content a note has no place for.
    QString html = QStringLiteral("<meta charset=\"utf-8\"><h1>Title</h1><p>");
    const auto word = [](size_t i) { return QStringLiteral("x%1x").arg(QChar(u'a' + int(i))); };
    for (size_t i = 0; i < cases.size(); ++i)
        html +=
            QStringLiteral("<span style=\"color: %1\">%2</span> ").arg(QLatin1String(cases[i].css), word(i));
    html +=
        QStringLiteral("</p><ul><li><a href=\"https://example.org\" style=\"color: var(--link)\">link</a> "
                       "<sup>up</sup> <b>bold</b> <span style=\"font-style: italic\">it</span></li></ul>"
                       "<table><tr><td>cell</td></tr></table><img src=\"x.png\"><hr>");
    auto *mime = new QMimeData;
    mime->setHtml(html);
    mime->setText(QStringLiteral("plain"));
    QApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(view->focusProxy(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(test::runUntil(
        [&] { return !changes.empty() && changes.back().plainText().contains(u"cell"); }, 10000));
    const PMNode pasted = changes.back();
    const std::optional<PMNode> onPage = pageDocument();
    ASSERT_TRUE(onPage);

    for (const PMNode &document : {pasted, *onPage}) {
        std::map<QString, std::optional<QString>> colourOf;
        visit(document, [&](const PMNode &node) {
            EXPECT_TRUE(node.kind().has_value()) << node.type.toStdString();
            for (const PMMark &mark : node.marks.value_or(std::vector<PMMark>{})) {
                EXPECT_TRUE(mark.kind().has_value()) << mark.type.toStdString();
                if (mark.kind() == PMMark::Kind::textColor) {
                    EXPECT_NE(std::find(Paper::textColorHexes.begin(), Paper::textColorHexes.end(),
                                        mark.colorHex().value_or(QString())),
                              Paper::textColorHexes.end())
                        << mark.colorHex().value_or(QStringLiteral("none")).toStdString();
                }
            }
            if (node.kind() != PMNode::Kind::text)
                return;
            std::optional<QString> colour;
            for (const PMMark &mark : node.marks.value_or(std::vector<PMMark>{}))
                if (mark.colorHex())
                    colour = mark.colorHex();
            for (size_t i = 0; i < cases.size(); ++i)
                if (node.text->contains(word(i)))
                    colourOf[word(i)] = colour;
        });
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].css);
            ASSERT_TRUE(colourOf.contains(word(i)));
            EXPECT_EQ(colourOf[word(i)], cases[i].kept);
        }
    }
    EXPECT_EQ(pasted, *onPage);
    const QString text = pasted.plainText();
    for (const char *kept : {"Title", "link", "up", "bold", "it", "cell"})
        EXPECT_TRUE(text.contains(QLatin1String(kept))) << kept;
}

TEST(PageDocument, HoldsWhatThePageSendsToTheNotesForm)
{
    const auto coloured = [](const QString &colour) {
        return PMNode::doc({PMNode::paragraph({PMNode::textNode(
            QStringLiteral("a"), std::vector<PMMark>{PMMark::bold(), PMMark::textColor(colour)})})});
    };
    const auto bold = PMNode::doc(
        {PMNode::paragraph({PMNode::textNode(QStringLiteral("a"), std::vector<PMMark>{PMMark::bold()})})});
    struct Case {
        PMNode in;
        std::optional<PMNode> out;
    };
    PMAttrs linkAttrs{{QStringLiteral("href"), PMValue::string(QStringLiteral("https://x"))}};
    PMNode linked = bold;
    (*(*linked.content)[0].content)[0].marks->push_back(PMMark{QStringLiteral("link"), linkAttrs});
    PMNode boldWithAttrs = bold;
    (*(*boldWithAttrs.content)[0].content)[0].marks->front().attrs = linkAttrs;
    PMNode heading = bold;
    (*heading.content)[0].type = QStringLiteral("heading");
    const std::vector<Case> cases{
        {coloured(QStringLiteral("#c94a66")), coloured(QStringLiteral("#c94a66"))},
        {coloured(QStringLiteral("#C94A66")), coloured(QStringLiteral("#c94a66"))},
        {coloured(QStringLiteral("#ff0000")), coloured(QStringLiteral("#c94a66"))},
        {coloured(QStringLiteral("#0000ffff")), coloured(QStringLiteral("#2f6f9b"))},
        {coloured(QStringLiteral("rgb(255, 0, 0)")), bold},
        {coloured(QStringLiteral("var(--x)")), bold},
        {coloured(QStringLiteral("red")), bold},
        {coloured(QStringLiteral("#333333")), bold},
        {coloured(QStringLiteral("#2f2a26")), bold},
        {linked, bold},
        {boldWithAttrs, bold},
        {heading, std::nullopt},
        {PMNode::paragraph({}), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(c.in.toJson()).toJson().toStdString());
        const std::optional<PMNode> out = PageDocument::cleaned(c.in);
        ASSERT_EQ(out.has_value(), c.out.has_value());
        if (out) {
            EXPECT_TRUE(ComposerScripts::sameDocument(out, c.out));
        }
    }
}

// A busy page takes keys seconds after they are typed. Keys typed before the
// keyboard moved on (the note put up, the window closed), the commit key
// sent after them with the keyboard elsewhere: all reach the page, in order,
// and its commit carries them.
TEST_F(NoteComposerPage, KeysTypedBeforeTheKeyboardMovesOnReachABusyPageInOrder)
{
    view->present(std::nullopt, QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    view->setFocus();
    ASSERT_TRUE(test::runUntil([&] { return view->holdsDocument(); }));
    evaluate(test::slowNoteEntries(40));
    ASSERT_EQ(QApplication::focusWidget(), view->focusProxy());
    QTest::keyClicks(view->focusProxy(), QStringLiteral("hello "));
    // The keyboard moves on and the page is put away while it is still at
    // its first keys; more keys come from the host, then the commit key.
    field->setFocus();
    view->hide();
    for (const QChar c : QStringLiteral("there"))
        view->typeKey(QKeyEvent(QEvent::KeyPress, Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c)));
    view->typeCommitKey();
    ASSERT_TRUE(test::runUntil([&] { return commits == 1; }, 20000));
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().plainText().toStdString(), "hello there");
}

// What an input method commits is typed text like a key's, in its place
// among the keys around it.
TEST_F(NoteComposerPage, AnInputMethodsCommitIsTypedInItsPlace)
{
    view->present(textDoc(QStringLiteral("tea ")), QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    ASSERT_TRUE(test::runUntil([&] { return view->holdsDocument(); }));
    QWidget *keys = view->focusProxy();
    ASSERT_NE(keys, nullptr);
    QTest::keyClicks(keys, QStringLiteral("at "));
    QInputMethodEvent composing(QStringLiteral("にほ"), {});
    QCoreApplication::sendEvent(keys, &composing);
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("日本"));
    QCoreApplication::sendEvent(keys, &committed);
    QTest::keyClicks(keys, QStringLiteral("!"));
    view->typeCommitKey();
    ASSERT_TRUE(test::runUntil([&] { return commits == 1; }));
    EXPECT_EQ(view->pushedDocument(), textDoc(QStringLiteral("tea at 日本!")));
}

// What an input method is still composing shows at the page's caret, and is
// never part of the note (its commit comes as an entry).
TEST_F(NoteComposerPage, WhatAnInputMethodComposesShowsAtTheCaretAndIsNeverPartOfTheNote)
{
    view->present(textDoc(QStringLiteral("tea ")), QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    ASSERT_TRUE(test::runUntil([&] { return view->holdsDocument(); }));
    const QString shown = QStringLiteral("document.querySelector('.note-editor').textContent");
    view->showComposing(QStringLiteral("にほ"));
    EXPECT_TRUE(test::runUntil([&] { return evaluate(shown).toString() == QStringLiteral("tea にほ"); }))
        << evaluate(shown).toString().toStdString();
    EXPECT_EQ(pageDocument(), textDoc(QStringLiteral("tea ")));
    view->showComposing({});
    EXPECT_TRUE(test::runUntil([&] { return evaluate(shown).toString() == QStringLiteral("tea "); }))
        << evaluate(shown).toString().toStdString();
    EXPECT_TRUE(changes.empty()) << "a change was reported for what was only being composed";
}

// The page's process killed: the view knows at the first turn of the event
// loop after the process has exited, before the engine tells of it (a second
// or more later, with the page blank meanwhile), and only once; a fresh page
// takes over, with what the old one acknowledged and every entry after it.
// Another page's process ending first leaves it be.
TEST_F(NoteComposerPage, APageWhoseProcessEndsIsMadeAfreshWithEveryEntry)
{
    auto *other = new NoteComposerView(&window);
    view->present(textDoc(QStringLiteral("milk")), QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    ASSERT_TRUE(test::runUntil([&] { return view->holdsDocument() && other->isLoaded(); }, 20000));
    // Kills the page's process and waits until it has exited, then turns
    // the event loop once.
    const auto killProcessOf = [](NoteComposerView *page) {
        const qint64 pid = page->page()->renderProcessPid();
        ASSERT_GT(pid, 0);
        const int handle = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
        ASSERT_GE(handle, 0) << "no process handle for the page's process";
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
        pollfd exited{handle, POLLIN, 0};
        const int ready = ::poll(&exited, 1, 20000);
        ::close(handle);
        ASSERT_EQ(ready, 1) << "the page's process did not exit";
        QCoreApplication::processEvents();
    };
    QSignalSpy gone(view, &NoteComposerView::pageGone);
    QSignalSpy otherGone(other, &NoteComposerView::pageGone);
    if (other->page()->renderProcessPid() != view->page()->renderProcessPid()) {
        killProcessOf(other);
        EXPECT_EQ(otherGone.count(), 1);
        EXPECT_EQ(gone.count(), 0) << "gone with another page's process";
    }
    killProcessOf(view);
    EXPECT_EQ(gone.count(), 1) << "the page still taken as alive";
    EXPECT_FALSE(view->isLoaded());
    EXPECT_FALSE(view->isGone());

    QTest::keyClick(view->focusProxy(), Qt::Key_A);
    view->typeCommitKey();
    ASSERT_TRUE(test::runUntil([&] { return commits == 1; }, 20000));
    EXPECT_EQ(gone.count(), 1);
    EXPECT_EQ(view->pushedDocument(), textDoc(QStringLiteral("milka")));
    EXPECT_TRUE(view->journal().pending().empty());
}

// A fresh page whose own process ends while it loads is made afresh in its
// turn, like any page that ends: the note is never left without a page that
// applies its entries (a second end is not a repeat report of the first).
TEST_F(NoteComposerPage, AFreshPageKilledWhileItLoadsIsMadeAfreshInItsTurn)
{
    view->present(textDoc(QStringLiteral("milk")), QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    ASSERT_TRUE(test::runUntil([&] { return view->holdsDocument(); }, 20000));
    QSignalSpy gone(view, &NoteComposerView::pageGone);
    const qint64 first = view->page()->renderProcessPid();
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    ASSERT_TRUE(test::runUntil([&] { return gone.count() == 1; }, 20000));
    QTest::keyClick(view->focusProxy() ? view->focusProxy() : view, Qt::Key_A);
    // The fresh page's process, stopped the moment it is known so that it
    // cannot finish loading, then killed.
    qint64 fresh = 0;
    ASSERT_TRUE(test::runUntil(
        [&] {
            fresh = view->page()->renderProcessPid();
            return fresh > 0 && fresh != first;
        },
        20000));
    ::kill(pid_t(fresh), SIGSTOP);
    QCoreApplication::processEvents();
    ASSERT_EQ(view->pageLife(), NoteComposerView::PageLife::reloading) << "the fresh page loaded before it was killed";
    ASSERT_EQ(::kill(pid_t(fresh), SIGKILL), 0);
    ::kill(pid_t(fresh), SIGCONT);
    ASSERT_TRUE(test::runUntil([&] { return gone.count() == 2; }, 20000))
        << "the fresh page's end was not taken for one";
    QTest::keyClick(view->focusProxy() ? view->focusProxy() : view, Qt::Key_B);
    view->typeCommitKey();
    ASSERT_TRUE(test::runUntil([&] { return commits == 1; }, 20000)) << "no page replaced the fresh one";
    EXPECT_FALSE(view->isGone());
    EXPECT_EQ(view->pushedDocument(), textDoc(QStringLiteral("milkab")));
}

TEST_F(NoteComposerPage, ForeignColoursFromThePageNeverReachTheNote)
{
    view->present(std::nullopt, QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    const auto posted = [](const QString &colour) {
        return PMNode::doc({PMNode::paragraph(
            {PMNode::textNode(QStringLiteral("a"), std::vector<PMMark>{PMMark::textColor(colour)})})});
    };
    view->receive(
        QJsonObject{{"type", "docChanged"}, {"pm", posted(QStringLiteral("rgb(255, 0, 0)")).toJson()}});
    view->receive(QJsonObject{{"type", "commit"}, {"pm", posted(QStringLiteral("#ff0000")).toJson()}});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(
        changes[0],
        PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("a"), std::vector<PMMark>{})})}));
    EXPECT_EQ(changes[1], posted(QStringLiteral("#c94a66")));
    EXPECT_EQ(commits, 1);
}

TEST(ComposerScripts, QuotingAndTypography)
{
    EXPECT_EQ(ComposerScripts::quoted(QStringLiteral("a\"b\\c\nd")), QStringLiteral(R"("a\"b\\c\nd")"));
    EXPECT_EQ(ComposerScripts::quoted(QString()), QStringLiteral("\"\""));
    EXPECT_EQ(
        ComposerScripts::jsStringLiteral(QStringLiteral("a\"b\\\r\n") + QChar(0x2028) + QChar(0x2029) + u'é'),
        QStringLiteral(R"("a\"b\\\r\n\u2028\u2029é")"));
    EXPECT_EQ(ComposerScripts::jsStringLiteral({}), QStringLiteral("\"\""));

    const QString one = ComposerScripts::typography(1, QStringLiteral("@font-face{x}"));
    for (const char *part :
         {"'--note-size','21.0px'", "'--pad','22.0px'", "'--note-leading','1.35'", "'--ink','#2b2622'",
          "padding-top:40.0px", "width:280.0px;height:280.0px", "f.textContent=\"@font-face{x}\"", R"('--note-font','"Gaegu", ui-rounded)"})
        EXPECT_TRUE(one.contains(QLatin1String(part))) << part;
}

TEST(ActiveMarks, IsOnByCommandName)
{
    const ActiveMarks marks{true, false, true, false, QStringLiteral("#c94a66")};
    EXPECT_TRUE(marks.isOn(u"bold"));
    EXPECT_FALSE(marks.isOn(u"italic"));
    EXPECT_TRUE(marks.isOn(u"underline"));
    EXPECT_FALSE(marks.isOn(u"strike"));
    EXPECT_FALSE(marks.isOn(u"textColor"));
}

namespace {

// The action of one key press, as the view journals it.
QJsonObject pressOf(Qt::Key key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {})
{
    return NoteJournal::actionFor(QKeyEvent(QEvent::KeyPress, key, modifiers, text)).value_or(QJsonObject{});
}

// The actions of typing `text`, a key for each character.
void typeInto(std::vector<QJsonObject> &actions, const QString &text)
{
    for (const uint point : text.toUcs4()) {
        const char32_t character = point;
        actions.push_back(pressOf(point < 0x80 ? Qt::Key(QChar(point).toUpper().unicode()) : Qt::Key_unknown,
                                  {}, QString::fromUcs4(&character, 1)));
    }
}

struct KeyTable {
    const char *what;
    PMNode start;
    std::vector<QJsonObject> actions;
    std::string expected; // the kept text, paragraphs on lines of their own
};

std::vector<KeyTable> keyTables()
{
    const auto keys = [](std::initializer_list<std::variant<QString, QJsonObject>> parts) {
        std::vector<QJsonObject> out;
        for (const auto &part : parts) {
            if (const QString *text = std::get_if<QString>(&part))
                typeInto(out, *text);
            else
                out.push_back(std::get<QJsonObject>(part));
        }
        return out;
    };
    const QJsonObject left = pressOf(Qt::Key_Left), right = pressOf(Qt::Key_Right);
    const QJsonObject backspace = pressOf(Qt::Key_Backspace), del = pressOf(Qt::Key_Delete);
    const QJsonObject enter = pressOf(Qt::Key_Return, {}, QStringLiteral("\r"));
    const QJsonObject bold = pressOf(Qt::Key_B, Qt::ControlModifier);
    const PMNode empty = PMNode::emptyDoc();
    std::vector<KeyTable> tables{
        {"text after the caret moved left goes where the caret is", empty,
         keys({QStringLiteral("alpha bravo charlie delta"), left, left, left, left, left, left,
               QStringLiteral(" echo foxtrot golf")}),
         "alpha bravo charlie echo foxtrot golf delta"},
        {"a typo fixed with the arrows and backspace", empty,
         keys({QStringLiteral("tickkets"), left, left, left, backspace}), "tickets"},
        {"characters beyond the basic plane, and backspace after them", empty,
         keys({QStringLiteral("a\U0001F600b\U0001F680"), backspace, QStringLiteral("c"), left, left, backspace,
               right, QStringLiteral("!")}),
         "ab!c"},
        {"return splits a paragraph; backspace and delete join them", textDoc(QStringLiteral("onetwo")),
         keys({left, left, left, enter, QStringLiteral("x"), left, backspace, del, QStringLiteral("y")}),
         "oneytwo"},
        {"a mark toggled goes with the text after it, not past a caret move", textDoc(QStringLiteral("ab")),
         keys({bold, QStringLiteral("cd"), bold, QStringLiteral("e"), left, bold, left, QStringLiteral("f")}),
         "abcfde"},
        {"a selection made with shift is replaced by what is typed", textDoc(QStringLiteral("milk bread")),
         keys({pressOf(Qt::Key_Left, Qt::ShiftModifier), pressOf(Qt::Key_Left, Qt::ShiftModifier),
               QStringLiteral("EAD!"), pressOf(Qt::Key_Home, Qt::ControlModifier), QStringLiteral("- ")}),
         "- milk breEAD!"},
        {"the same key pressed again as it is released counts twice", empty,
         keys({QStringLiteral("moon coffee")}), "moon coffee"},
        {"all of the note selected, then typed over: what is typed takes its place",
         PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("draft"))}),
                      PMNode::paragraph({PMNode::textNode(QStringLiteral("text"))})}),
         keys({pressOf(Qt::Key_A, Qt::ControlModifier), QStringLiteral("new words")}), "new words"},
        {"joiners, direction marks and the soft hyphen typed as keys are kept", empty,
         keys({QStringLiteral("ab\u200C\u200D\u200E\u00ADcd \U0001F469\u200D\U0001F469\u200D\U0001F467")}),
         "ab\u200C\u200D\u200E\u00ADcd \U0001F469\u200D\U0001F469\u200D\U0001F467"},
    };
    auto *pasted = new QMimeData;
    pasted->setText(QStringLiteral("eggs\nflour"));
    std::vector<QJsonObject> paste = keys({QStringLiteral("buy "), left});
    paste.push_back(NoteJournal::paste(pasted));
    delete pasted;
    tables.push_back({"pasted text goes in at the caret, its lines as paragraphs", empty, paste, "buyeggs\nflour "});
    return tables;
}

// What each key makes of a note, read once for the page and for whoever
// closes the note: the commit key with any other modifier held is still the
// commit; format characters are text, control characters nothing.
TEST(NoteJournal, ReadsEachKeyOneWayForThePageAndForWhoeverClosesTheNote)
{
    struct Case {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::optional<QJsonObject> action;
    };
    const QJsonObject commit = NoteJournal::commit();
    const std::vector<Case> cases{
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"), commit},
        {"Ctrl+Alt+Return", Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, {}, commit},
        {"Ctrl+Meta+Return", Qt::Key_Return, Qt::ControlModifier | Qt::MetaModifier, {}, commit},
        {"Ctrl+Shift+Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::ShiftModifier, {}, commit},
        {"Return", Qt::Key_Return, {}, QStringLiteral("\r"), NoteJournal::key(QStringLiteral("Enter"))},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, {}, std::nullopt},
        {"a zero-width joiner", Qt::Key_unknown, {}, QStringLiteral("\u200D"),
         NoteJournal::text(QStringLiteral("\u200D"))},
        {"a zero-width non-joiner", Qt::Key_unknown, {}, QStringLiteral("\u200C"),
         NoteJournal::text(QStringLiteral("\u200C"))},
        {"a left-to-right mark", Qt::Key_unknown, {}, QStringLiteral("\u200E"),
         NoteJournal::text(QStringLiteral("\u200E"))},
        {"a soft hyphen", Qt::Key_unknown, {}, QStringLiteral("\u00AD"), NoteJournal::text(QStringLiteral("\u00AD"))},
        {"a bell", Qt::Key_unknown, {}, QStringLiteral("\a"), std::nullopt},
        {"a delete character", Qt::Key_unknown, {}, QString(QChar(0x7f)), std::nullopt},
        {"an escape character", Qt::Key_unknown, {}, QString(QChar(0x1b)), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(NoteJournal::actionFor(press), c.action);
        EXPECT_EQ(NoteJournal::isCommitKey(press), c.action == commit);
    }
}

// A page position in a document of paragraphs of text, as an offset into
// its plain text (each paragraph a line).
int plainOffset(const PMNode &document, int position)
{
    int start = 0; // where the paragraph's text begins, as a page position
    int offset = 0;
    for (const PMNode &paragraph : document.content.value_or(std::vector<PMNode>{})) {
        const int length = int(paragraph.plainText().size());
        if (position <= start + 1 + length)
            return offset + std::max(0, position - start - 1);
        start += length + 2;
        offset += length + 1;
    }
    return offset;
}

} // namespace

// The app's own typing (the last fallback, for a note whose page is gone
// and for which no fresh page could be made) against the real page, action
// for action: each table gives the same note both ways, exactly what was
// typed where it was typed.
TEST_F(NoteComposerPage, TheAppTypesEveryKeyTableAsThePageDoes)
{
    ASSERT_TRUE(load());
    for (const KeyTable &table : keyTables()) {
        SCOPED_TRACE(table.what);
        view->present(table.start, QStringLiteral("#f4bfcb"), 1);
        ASSERT_TRUE(test::runUntil([&] { return view->holdsDocument(); }));
        const int before = commits;
        for (const QJsonObject &action : table.actions)
            view->act(action);
        view->typeCommitKey();
        ASSERT_TRUE(test::runUntil([&] { return commits == before + 1; }));
        ASSERT_TRUE(view->pushedDocument());
        const PMNode byThePage = *view->pushedDocument();
        EXPECT_EQ(byThePage.plainText().toStdString(), table.expected);
        const AppTyping::Typed typed =
            AppTyping::typedWithCaret({table.start, std::nullopt, std::nullopt, std::nullopt}, table.actions);
        const PMNode &byTheApp = typed.document;
        // The caret where the page has it too (the app draws it until the
        // page shows).
        const NoteComposerView::Acknowledged &acked = view->acknowledged();
        ASSERT_TRUE(acked.head && acked.anchor);
        const std::optional<int> pageCaret =
            *acked.anchor == *acked.head ? std::optional(plainOffset(byThePage, *acked.head)) : std::nullopt;
        EXPECT_EQ(typed.caret, pageCaret);
        EXPECT_EQ(byTheApp, byThePage)
            << QJsonDocument(byTheApp.toJson()).toJson(QJsonDocument::Compact).toStdString() << "\nthe page: "
            << QJsonDocument(byThePage.toJson()).toJson(QJsonDocument::Compact).toStdString();
    }
}

// The page's process killed while it is still far behind the keys (slow on
// a busy machine, or stopped): the fresh page applies every entry the old one
// did not, from the document and selection it had acknowledged, so each
// table keeps exactly what the page would have kept. One case a table and a
// way of being behind, each with a page process of its own to kill.
class EveryKeyTableWhenThePageDies : public NoteComposerPage,
                                     public ::testing::WithParamInterface<std::tuple<bool, size_t>> {};

TEST_P(EveryKeyTableWhenThePageDies, IsKeptWhenThePageDiesPartWay)
{
    const auto [stopped, which] = GetParam();
    const KeyTable table = keyTables().at(which);
    SCOPED_TRACE(std::string(table.what) + (stopped ? ", the page stopped" : ", the page slow"));
    auto *page = new NoteComposerView(
        &controller, {[](const PMNode &) {}, [&](std::optional<PMNode>) { ++commits; }, [] {}}, &window);
    page->present(table.start, QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(test::runUntil([&] { return page->holdsDocument(); }, 20000));
    const qint64 pid = page->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    page->page()->runJavaScript(test::slowNoteEntries(stopped ? 0 : 40));
    const size_t half = table.actions.size() / 2;
    for (size_t i = 0; i < half; ++i)
        page->act(table.actions[i]);
    // Part of them applied, then the page stops taking any.
    ASSERT_TRUE(test::runUntil([&] { return page->acknowledged().seq >= qint64(half / 2); }, 20000));
    if (stopped)
        ::kill(pid_t(pid), SIGSTOP);
    for (size_t i = half; i < table.actions.size(); ++i)
        page->act(table.actions[i]);
    const int before = commits;
    page->typeCommitKey();
    // What the page had said it applied when its end was known: the fresh
    // page is to apply the rest.
    std::optional<qint64> appliedAtDeath;
    QObject::connect(page, &NoteComposerView::pageGone, page,
                     [&] { appliedAtDeath = appliedAtDeath.value_or(page->acknowledged().seq); });
    ::kill(pid_t(pid), SIGKILL);
    if (stopped)
        ::kill(pid_t(pid), SIGCONT);
    ASSERT_TRUE(test::runUntil([&] { return commits == before + 1; }, 30000));
    ASSERT_TRUE(appliedAtDeath) << "the page's end went unseen";
    EXPECT_LT(*appliedAtDeath, page->entriesJournaled())
        << "the page had applied every entry before it was killed";
    ASSERT_TRUE(page->pushedDocument());
    EXPECT_EQ(page->pushedDocument()->plainText().toStdString(), table.expected);
    delete page;
}

INSTANTIATE_TEST_SUITE_P(Tables, EveryKeyTableWhenThePageDies,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Range(size_t(0), keyTables().size())),
                         [](const ::testing::TestParamInfo<std::tuple<bool, size_t>> &info) {
                             // "the page slow: a typo fixed with ..." as SlowATypoFixedWith...
                             std::string name = std::get<0>(info.param) ? "Stopped" : "Slow";
                             bool wordStart = true;
                             for (const char *c = keyTables().at(std::get<1>(info.param)).what; *c; ++c) {
                                 if (!std::isalnum(static_cast<unsigned char>(*c))) {
                                     wordStart = true;
                                     continue;
                                 }
                                 name += wordStart ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
                                 wordStart = false;
                             }
                             return name;
                         });

namespace {

// Kills the process of `view`'s page, and waits until the view knows.
void killPageOf(NoteComposerView *view)
{
    QSignalSpy gone(view, &NoteComposerView::pageGone);
    const qint64 pid = view->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(test::runUntil([&] { return gone.count() > 0; }, 20000)) << "the page's end went unseen";
}

} // namespace

// A fresh page made while its view is hidden (as it is once the note is put
// up) and before the note's face has loaded moves by lines and line ends as
// the page the person saw did: it lays the note out at the note's own width
// and in its own face.
TEST_F(NoteComposerPage, AFreshPageMovesByLinesAsTheLivePageDid)
{
    const PMNode start = textDoc(QStringLiteral(
        "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa"));
    std::vector<QJsonObject> actions{pressOf(Qt::Key_Home)};
    typeInto(actions, QStringLiteral("1"));
    actions.push_back(pressOf(Qt::Key_Up));
    typeInto(actions, QStringLiteral("2"));
    actions.push_back(pressOf(Qt::Key_End));
    typeInto(actions, QStringLiteral("3"));
    ASSERT_TRUE(load());

    view->present(start, QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(test::runUntil([&] { return view->holdsDocument(); }));
    for (const QJsonObject &action : actions)
        view->act(action);
    view->typeCommitKey();
    ASSERT_TRUE(test::runUntil([&] { return commits == 1; }, 20000));
    ASSERT_TRUE(view->pushedDocument());
    const QString byTheLivePage = view->pushedDocument()->plainText();
    // The caret went by laid-out lines: the text wraps, and Home went to the
    // start of a line inside the paragraph.
    ASSERT_FALSE(byTheLivePage.startsWith(u'1')) << byTheLivePage.toStdString();

    // Again, the page stopped before it applies any entry, put away after the
    // commit key and killed: a fresh page applies them all.
    view->present(start, QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(test::runUntil([&] { return view->holdsDocument(); }));
    const qint64 pid = view->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGSTOP);
    for (const QJsonObject &action : actions)
        view->act(action);
    view->typeCommitKey();
    view->hide();
    killPageOf(view);
    ::kill(pid_t(pid), SIGCONT);
    EXPECT_LT(view->acknowledged().seq, view->entriesJournaled()) << "the page had applied every entry";
    ASSERT_TRUE(test::runUntil([&] { return commits == 2; }, 30000));
    ASSERT_TRUE(view->pushedDocument());
    EXPECT_EQ(view->pushedDocument()->plainText().toStdString(), byTheLivePage.toStdString());
}

// Undo after the page's process ended undoes what the person typed, as the
// page they typed into would have: the fresh page replays the note from the
// document it was opened with, and has the same history. A copy replayed
// writes nothing: the clipboard keeps what was put there since.
TEST_F(NoteComposerPage, UndoAfterAPageEndsActsOnTheSameHistory)
{
    view->present(textDoc(QStringLiteral("milk")), QStringLiteral("#f4bfcb"), 1);
    ASSERT_TRUE(load());
    ASSERT_TRUE(test::runUntil([&] { return view->holdsDocument(); }));
    std::vector<QJsonObject> typed;
    typeInto(typed, QStringLiteral(" and eggs"));
    for (const QJsonObject &action : typed)
        view->act(action);
    view->act(pressOf(Qt::Key_Left, Qt::ShiftModifier));
    view->act(pressOf(Qt::Key_C, Qt::ControlModifier));
    ASSERT_TRUE(test::runUntil([&] { return view->acknowledged().seq == view->entriesJournaled(); }, 20000));
    ASSERT_TRUE(test::runUntil([&] { return QGuiApplication::clipboard()->text() == u"s"; }, 20000));
    QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));

    killPageOf(view);
    view->act(pressOf(Qt::Key_Right));
    view->act(pressOf(Qt::Key_Z, Qt::ControlModifier));
    typed.clear();
    typeInto(typed, QStringLiteral("!"));
    view->act(typed.front());
    view->typeCommitKey();
    ASSERT_TRUE(test::runUntil([&] { return commits == 1; }, 30000));
    EXPECT_EQ(view->pushedDocument(), textDoc(QStringLiteral("milk!")));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "copied elsewhere");
}
