#pragma once

#include "wire_writer.h"

#include "pm_mark.h"
#include "pm_value.h"
#include "wire_enum.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace quillet {

// A node of a note's rich-text document: a "doc" of "paragraph"s of "text"
// nodes with marks. The tree is carried exactly as read: unknown node types,
// marks and attributes pass through, and an absent field stays distinct from a
// present empty one. Nothing checks the tree's shape.
struct PMNode {
    enum class Kind { doc, paragraph, text };

    QString type;
    std::optional<QString> text;
    std::optional<PMAttrs> attrs;
    std::optional<std::vector<PMMark>> marks;
    std::optional<std::vector<PMNode>> content;

    // A "text" node. (Named textNode because `text` is the field.)
    static PMNode textNode(QString characters, std::optional<std::vector<PMMark>> marks = std::nullopt);
    static PMNode paragraph(std::vector<PMNode> content);
    static PMNode doc(std::vector<PMNode> content);
    // A doc holding one paragraph whose content is present and empty.
    static PMNode emptyDoc();

    std::optional<Kind> kind() const;
    // Text nodes give their text; a doc joins its children with line feeds,
    // every other node concatenates them.
    QString plainText() const;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static PMNode fromJson(const WireValue &json);

    friend bool operator==(const PMNode &lhs, const PMNode &rhs);
};

template <> struct WireEnumTraits<PMNode::Kind> {
    static constexpr std::string_view typeName = "PMNode.Kind";
    static constexpr std::array<std::string_view, 3> rawValues{"doc", "paragraph", "text"};
};

size_t qHash(const PMNode &node, size_t seed);

} // namespace quillet
