#pragma once

#include "product_site.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace quillet {

// Pure functions over texts: the readable slug a share link carries, the
// grammar of invite ids, and finding an invite id or a six-digit join code in
// whatever the person pastes. Nothing here talks to the server.
//
// An invite id is a name part, "~" and a key part: the name part has 1 to 63
// characters from a-z, 0-9 and "-", starting with a letter or digit; the key
// part has exactly 16 characters from a-z and 0-9.
namespace InviteLink {

// A display name as a link slug: diacritics dropped, lower case, every run of
// other characters one "-", at most 32 characters, no "-" at either end; a name
// that leaves nothing gives "someone".
QString slug(const QString &displayName);

bool isValidInviteId(const QString &text);

// The invite id in a link of ours: the text (trimmed) must carry one of the
// product's link markers, parse as a URL and have a first query item "i"
// whose value is a valid invite id.
std::optional<QString> inviteIdFromUrlString(const QString &text,
                                             const ProductSite &site = ProductSite::standard());

// An invite id in pasted text: the text itself when it is one, else the first
// link of ours among its blank-, line- or angle-bracket-separated words.
std::optional<QString> inviteIdFromPastedText(const QString &text,
                                              const ProductSite &site = ProductSite::standard());

// The percent-decoded value of the first query item of `url` named exactly
// `name`; nothing when there is none or it has no "=" (later items of the same
// name are never looked at).
std::optional<QString> firstQueryValue(const QUrl &url, const QString &name);

// A join code in pasted text: its number characters, when there are exactly
// six of them and the text is at most 80 characters long.
std::optional<QString> codeFromPastedText(const QString &text);

} // namespace InviteLink
} // namespace quillet
