#pragma once

#include "core/model/pm_node.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The JavaScript texts the host evaluates in the note composer page. Every
// call begins with a guard on window.noteComposer, so nothing happens before
// the page has defined it.
namespace quillet::ComposerScripts {

// A string as a JSON string value: between double quotes, JSON escapes.
QString quoted(const QString &text);
// A JavaScript string literal: line feed, carriage return, quote, backslash,
// U+2028 and U+2029 escaped, everything else unchanged.
QString jsStringLiteral(const QString &text);

QString chromeOff();
QString focus();
QString paper(const QString &hex);
// The document as a JSON object (not a string), or null, with what the page
// is to restore with it (the host's number for it, a selection, stored
// marks, the last journal entry it holds).
QString document(const std::optional<PMNode> &document, const QJsonObject &restore = {});
// Journal entries for the page to apply, in order.
QString apply(const QJsonArray &entries);
QString veiled(bool veiled);
// What an input method is still composing, shown at the caret (empty: none).
QString composing(const QString &text);
// The picture the unveiled page lays behind its text, as PNG bytes (none
// when empty).
QString underPage(const QByteArray &png);
// Evaluates to the page's document as it stands, or null before the page is up.
QString currentDocument();
// Sets the note face's CSS custom properties for a scale (CSS pixels per note
// point), inserts the inlined font face once, and replaces the metrics rules.
// The note's square is laid out at its own size whatever the page's window
// (a fresh page made while its view is hidden breaks lines as the one the
// person saw).
QString typography(double scale, const QString &fontFaceCSS);

// A note's face, in note points on a side.
inline constexpr double noteSide = 280;

// Documents compared as the page holds them: an empty "content" or "marks"
// list equals an absent one, and whole numbers equal, however written.
bool sameDocument(const std::optional<PMNode> &lhs, const std::optional<PMNode> &rhs);

} // namespace quillet::ComposerScripts
