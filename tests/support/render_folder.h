#pragma once

#include <QDir>
#include <QString>

namespace quillet::test {

// Where renders are saved for a human look: $QUILLET_RENDER_DIR, else a
// folder of that name under the working folder (build/tests under ctest).
inline QString renderFolder(const QString &name)
{
    QString dir = qEnvironmentVariable("QUILLET_RENDER_DIR");
    if (dir.isEmpty())
        dir = QDir::current().filePath(name);
    QDir().mkpath(dir);
    return dir;
}

} // namespace quillet::test
