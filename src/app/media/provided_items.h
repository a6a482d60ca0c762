#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;

namespace quillet {

// Reads picture bytes or text out of what was dropped or pasted. Each call
// copies what it needs from the QMimeData at once (a drop's data is gone once
// the event returns), does any file reading off the GUI thread, and answers
// exactly once, on the GUI thread, after the call has returned. The answer is
// not given when `context` is gone by then.
namespace ProvidedItems {

// A dropped file larger than this is refused before anything of it is read.
inline constexpr qint64 maxFileBytes = 40 * 1024 * 1024;

// The picture's bytes: an "image/…" format as carried; else an in-memory
// image, as PNG; else the first URL when it is a local file (read whole,
// whatever it holds: the caller checks that it decodes); else none.
void image(const QMimeData &data, QObject *context, std::function<void(std::optional<QByteArray>)> then);
// One slot per item, in the items' order whatever order their reads end in;
// an item that gives nothing leaves its slot empty. No items: an empty list.
void pictures(const std::vector<const QMimeData *> &items, QObject *context,
              std::function<void(std::vector<std::optional<QByteArray>>)> then);
// The plain text carried, or none (a picture carries none).
void text(const QMimeData &data, QObject *context, std::function<void(std::optional<QString>)> then);

} // namespace ProvidedItems

} // namespace quillet
