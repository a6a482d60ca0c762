#pragma once

#include <QString>

namespace quillet::test {

// A script that makes a note page take `ms` over every journal entry it
// applies from then on, as a page on a busy machine does.
inline QString slowNoteEntries(int ms)
{
    return QStringLiteral("(() => { const apply = window.noteComposer.apply;"
                          " window.noteComposer.apply = (entries) => {"
                          "  const until = performance.now() + %1 * entries.length;"
                          "  while (performance.now() < until) {}"
                          "  return apply(entries); }; })()")
        .arg(ms);
}

} // namespace quillet::test
