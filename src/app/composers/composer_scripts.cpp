/*
 * Builds the JavaScript text that the host runs in the note composer page, and compares two note
 * documents. Nothing is run here: the functions return strings, so they hold no state and can be
 * called in any order. Calls on window.noteComposer are put behind the shared guard, apart from
 * currentDocument, which makes its own test, and typography, which works on the page's DOM
 * directly. The normalised overloads serve sameDocument, walking from node to attributes to single
 * values.
 */
#include "composer_scripts.h"

#include "core/support/decimal_text.h"
#include "design/tokens.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace quillet::ComposerScripts {

namespace {

// Ends in a dot, so a method call must be appended to it directly. When the object is missing, &&
// stops before the call and the script has no effect.
const QString guard = QStringLiteral("window.noteComposer && window.noteComposer.");

// Rebuilds a value so that equal numbers compare equal at every depth: arrays keep their order,
// objects their keys, and anything that is not a real, an array or an object comes back unchanged.
PMValue normalised(const PMValue &value)
{
    if (const auto *real = std::get_if<double>(&value.value)) {
        // 2.0 becomes the integer 2, while 2.5, infinities and NaN stay as they are. The bound
        // lies just under 2^53 (about 9.007e15), below which a double holds whole numbers exactly,
        // and far inside qint64, so the cast neither rounds nor overflows.
        if (std::isfinite(*real) && std::trunc(*real) == *real && std::abs(*real) < 9.0e15)
            return PMValue::integer(qint64(*real));
        return value;
    }
    if (const auto *array = std::get_if<PMValue::Array>(&value.value)) {
        PMValue::Array out;
        for (const PMValue &element : *array)
            out.push_back(normalised(element));
        return PMValue::array(std::move(out));
    }
    if (const auto *object = std::get_if<PMValue::Object>(&value.value)) {
        PMValue::Object out;
        for (const auto &[key, member] : *object)
            out.emplace(key, normalised(member));
        return PMValue::object(std::move(out));
    }
    return value;
}

// An empty attribute map comes back as absent, so the two forms compare equal.
std::optional<PMAttrs> normalised(const std::optional<PMAttrs> &attrs)
{
    if (!attrs || attrs->empty())
        return std::nullopt;
    PMAttrs out;
    for (const auto &[key, value] : *attrs)
        out.emplace(key, normalised(value));
    return out;
}

// Recurses through the content, so the call depth follows the nesting of the document. Type and
// text are copied as they are; marks and children keep their order, so a different order still
// counts as a difference.
PMNode normalised(const PMNode &node)
{
    // Marks and content start out absent and are created below only when there is something to put
    // in them, which makes an empty list equal to a missing one.
    PMNode out{node.type, node.text, normalised(node.attrs), std::nullopt, std::nullopt};
    if (node.marks && !node.marks->empty()) {
        out.marks.emplace();
        for (const PMMark &mark : *node.marks)
            out.marks->push_back(PMMark{mark.type, normalised(mark.attrs)});
    }
    if (node.content && !node.content->empty()) {
        out.content.emplace();
        for (const PMNode &child : *node.content)
            out.content->push_back(normalised(child));
    }
    return out;
}

} // namespace

QString quoted(const QString &text)
{
    // The text is wrapped in an array, since a QJsonDocument holds an array or an object at its
    // top, and the brackets are then cut off: ["a"] is 5 bytes, of which the middle 3 are "a" with
    // its quotes.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // The shortest good result is [""], 4 bytes; anything shorter gives an empty string literal,
    // so the script around it still parses.
    if (json.size() < 4)
        return QStringLiteral("\"\"");
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString jsStringLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        // U+2028 and U+2029 count as line ends in older JavaScript, where they would break off a
        // string literal just as a raw line feed does.
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            out += c;
        }
    }
    out += u'"';
    return out;
}

QString chromeOff()
{
    return guard + QStringLiteral("setChrome(false)");
}

QString focus()
{
    return guard + QStringLiteral("focus()");
}

QString paper(const QString &hex)
{
    return guard + QStringLiteral("setPaper(") + quoted(hex) + u')';
}

QString document(const std::optional<PMNode> &document, const QJsonObject &restore)
{
    QString json = QStringLiteral("null");
    if (document)
        json = QString::fromUtf8(QJsonDocument(document->toJson()).toJson(QJsonDocument::Compact));
    // With nothing to restore, the second argument is left out altogether instead of being passed
    // as an empty object.
    if (restore.isEmpty())
        return guard + QStringLiteral("setDoc(") + json + u')';
    return guard + QStringLiteral("setDoc(") + json + u',' +
           QString::fromUtf8(QJsonDocument(restore).toJson(QJsonDocument::Compact)) + u')';
}

QString apply(const QJsonArray &entries)
{
    // JSON is a JavaScript literal but for two line separators.
    QString json = QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    // In JSON these two characters can occur only inside strings, so replacing them across the
    // whole text leaves its structure alone, and the page reads the same characters back.
    json.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return guard + QStringLiteral("apply(") + json + u')';
}

QString veiled(bool veiled)
{
    return guard + (veiled ? QStringLiteral("setVeiled(true)") : QStringLiteral("setVeiled(false)"));
}

QString composing(const QString &text)
{
    return guard + QStringLiteral("setComposing(") + jsStringLiteral(text) + u')';
}

// The picture travels inside the script as a data URL, so the page has nothing to fetch; empty
// bytes give an empty URL.
QString underPage(const QByteArray &png)
{
    const QString url =
        png.isEmpty() ? QString() : QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    return guard + QStringLiteral("setUnderPage(") + quoted(url) + u')';
}

QString currentDocument()
{
    // A conditional in place of the guard, so that the result is null, not undefined, while the
    // page has no composer.
    return QStringLiteral("window.noteComposer ? window.noteComposer.doc() : null");
}

// Lengths in note points are multiplied by the scale: at 1.5 the 280-point side becomes 420px.
// Both style elements are found by id, so repeated calls add no more of them; the metrics text is
// replaced each time, but the font face from the first call stays.
QString typography(double scale, const QString &fontFaceCSS)
{
    const QString size = decimalText(DS::NoteFace::size * scale);
    const QString pad = decimalText(DS::NoteFace::padding * scale);
    const QString top = decimalText(DS::NoteFace::topPadding * scale);
    const QString side = decimalText(noteSide * scale);
    const QString font = QString(DS::NoteFace::cssFontFamily);
    return QStringLiteral(
               "(function(){"
               "var r=document.documentElement.style;"
               "r.setProperty('--note-font','%1');"
               "r.setProperty('--note-size','%2px');"
               "r.setProperty('--note-leading','1.35');"
               "r.setProperty('--pad','%3px');"
               "r.setProperty('--ink','#2b2622');"
               "var m=document.getElementById('quillet-note-metrics');"
               "if(!m){m=document.createElement('style');m.id='quillet-note-metrics';"
               "document.head.appendChild(m);}"
               "if(!document.getElementById('quillet-note-face')){"
               "var f=document.createElement('style');f.id='quillet-note-face';"
               "f.textContent=%4;document.head.appendChild(f);}"
               "m.textContent='.note-editor{padding-top:%5px;margin:auto 0;min-height:0}"
               ".note-surface{display:flex;flex-direction:column;overflow-y:auto;scrollbar-width:none;"
               "width:%6px;height:%6px}"
               ".note-surface::-webkit-scrollbar{display:none}';"
               "})()")
        .arg(font, size, pad, jsStringLiteral(fontFaceCSS), top, side);
}

bool sameDocument(const std::optional<PMNode> &lhs, const std::optional<PMNode> &rhs)
{
    // Two absent documents are equal; an absent one differs from any present one, even an empty
    // one.
    if (!lhs || !rhs)
        return lhs.has_value() == rhs.has_value();
    return normalised(*lhs) == normalised(*rhs);
}

} // namespace quillet::ComposerScripts
