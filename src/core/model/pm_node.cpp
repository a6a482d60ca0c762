/*
 * Builds, reads, writes, compares and hashes a rich-text tree by recursing through each node's
 * content, with marks and attributes handed to their own types. Every field but the type is
 * optional, and all the operations keep an absent list apart from an empty one. A change to the
 * fields has to reach both writers, the reader, equality and the hash together.
 */
#include "pm_node.h"

#include "value_hash.h"

#include <QJsonArray>

namespace quillet {

namespace {

// Compares elements in order once both lists are known to be present. An absent list never equals
// an empty one, and two absent lists are equal.
template <class T>
bool optionalListsEqual(const std::optional<std::vector<T>> &lhs, const std::optional<std::vector<T>> &rhs)
{
    if (lhs.has_value() != rhs.has_value())
        return false;
    return !lhs || *lhs == *rhs;
}

template <class T> size_t hashOptionalList(const std::optional<std::vector<T>> &list, size_t seed)
{
    return ValueHash::ofOptional(
        list,
        [](const std::vector<T> &elements) {
            // Starting from the length and folding in list order matches the ordered comparison in
            // optionalListsEqual. Each element is hashed with seed 0; the outer seed comes in
            // through ofOptional.
            size_t h = elements.size();
            for (const T &element : elements)
                h = ValueHash::combine(h, qHash(element, 0));
            return h;
        },
        seed);
}

} // namespace

PMNode PMNode::textNode(QString characters, std::optional<std::vector<PMMark>> marks)
{
    PMNode node;
    node.type = QStringLiteral("text");
    node.text = std::move(characters);
    node.marks = std::move(marks);
    return node;
}

PMNode PMNode::paragraph(std::vector<PMNode> content)
{
    PMNode node;
    node.type = QStringLiteral("paragraph");
    // The content is engaged even when the vector is empty, so paragraph({}) writes "content": []
    // and differs from a paragraph read without that key.
    node.content = std::move(content);
    return node;
}

PMNode PMNode::doc(std::vector<PMNode> content)
{
    PMNode node;
    node.type = QStringLiteral("doc");
    node.content = std::move(content);
    return node;
}

PMNode PMNode::emptyDoc()
{
    // Built on the first call and then returned by copy, so a caller can edit its document without
    // touching the shared one.
    static const PMNode empty = doc({paragraph({})}); // thread-safe one-time initialisation
    return empty;
}

std::optional<PMNode::Kind> PMNode::kind() const
{
    return fromString<Kind>(type);
}

QString PMNode::plainText() const
{
    // A text node answers from its own text alone, even if it also has content; without a text
    // field it gives an empty string.
    if (type == QLatin1StringView("text"))
        return text.value_or(QString());
    QString result;
    if (!content)
        return result;
    const bool isDoc = type == QLatin1StringView("doc");
    bool first = true;
    for (const PMNode &child : *content) {
        // The separator depends on `first`, not on whether the result is still empty, so empty
        // paragraphs keep their line. A doc of "a", "" and "b" gives "a\n\nb", and one of "" and
        // "b" gives "\nb".
        if (isDoc && !first)
            result += u'\n';
        result += child.plainText();
        first = false;
    }
    return result;
}

QJsonObject PMNode::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("type"), type);
    if (text)
        object.insert(QLatin1StringView("text"), *text);
    if (attrs)
        object.insert(QLatin1StringView("attrs"), writeAttrs(*attrs));
    if (marks) {
        QJsonArray array;
        for (const PMMark &mark : *marks)
            array.append(mark.toJson());
        object.insert(QLatin1StringView("marks"), array);
    }
    if (content) {
        QJsonArray array;
        for (const PMNode &child : *content)
            array.append(child.toJson());
        object.insert(QLatin1StringView("content"), array);
    }
    return object;
}

PMNode PMNode::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    PMNode node;
    node.type = object.string(QLatin1StringView("type"));
    node.text = object.optionalString(QLatin1StringView("text"));
    if (const WireValue attrs = object.value(QLatin1StringView("attrs")); !attrs.isAbsent())
        node.attrs = readAttrs(attrs);
    if (const WireValue marks = object.value(QLatin1StringView("marks")); !marks.isAbsent()) {
        // Engaging the list before the loop lets a present empty array stay present; without this,
        // "marks": [] would read as absent and vanish on writing. The content below follows the
        // same rule.
        node.marks.emplace();
        for (const WireValue &mark : marks.toArray())
            node.marks->push_back(PMMark::fromJson(mark));
    }
    if (const WireValue content = object.value(QLatin1StringView("content")); !content.isAbsent()) {
        node.content.emplace();
        for (const WireValue &child : content.toArray())
            node.content->push_back(fromJson(child));
    }
    return node;
}

bool operator==(const PMNode &lhs, const PMNode &rhs)
{
    // The presence checks come first because the comparisons below test only lhs before they
    // dereference both sides.
    if (!UnicodeText::equal(lhs.type, rhs.type) || lhs.text.has_value() != rhs.text.has_value() ||
        lhs.attrs.has_value() != rhs.attrs.has_value())
        return false;
    if (lhs.text && !UnicodeText::equal(*lhs.text, *rhs.text))
        return false;
    if (lhs.attrs && !attrsEqual(*lhs.attrs, *rhs.attrs))
        return false;
    return optionalListsEqual(lhs.marks, rhs.marks) && optionalListsEqual(lhs.content, rhs.content);
}

size_t qHash(const PMNode &node, size_t seed)
{
    // Type, text and attributes use the hashes that fit their canonical comparison, so nodes whose
    // text differs only in Unicode composition still hash alike.
    size_t h = ValueHash::ofText(node.type, seed);
    h = ValueHash::ofOptional(
        node.text, [](const QString &t) { return ValueHash::ofText(t); }, h);
    h = ValueHash::ofOptional(
        node.attrs, [](const PMAttrs &a) { return qHashAttrs(a, 0); }, h);
    h = hashOptionalList(node.marks, h);
    return hashOptionalList(node.content, h);
}

void PMNode::write(WireWriter &out) const
{
    // Fields go out in key order (attrs, content, marks, text, type), as QJsonObject would list
    // them, not in the order they are declared.
    out.beginObject();
    if (attrs) {
        out.key("attrs");
        writeAttrs(*attrs, out);
    }
    if (content) {
        out.key("content");
        out.beginArray();
        for (const PMNode &child : *content)
            child.write(out);
        out.endArray();
    }
    if (marks) {
        out.key("marks");
        out.beginArray();
        for (const PMMark &mark : *marks)
            mark.write(out);
        out.endArray();
    }
    if (text) {
        out.key("text");
        out.string(*text);
    }
    out.key("type");
    out.string(type);
    out.endObject();
}

} // namespace quillet
