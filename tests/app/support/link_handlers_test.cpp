// Which link schemes the desktop can open, read from small association and
// desktop-entry folders made for each case, as xdg-open reads the real ones.
#include "app/support/link_handlers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// ASSERT_TRUE returns from this helper only, so a file that can't be opened marks the test as
// failed but the calling loop still goes on to its expectations. The parent folders are made first
// because QFile creates none, and the QFile destructor flushes and closes the file before any
// reader looks at it.
void write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The extra text follows the MimeType line inside the same [Desktop Entry] group, so
// "Hidden=true\n" is read as a key of that entry. It has to bring its own line end.
QByteArray entry(const QByteArray &mimeTypes, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=Phone\nExec=phone %u\nMimeType=" + mimeTypes + "\n" +
           extra;
}

} // namespace

TEST(LinkHandlers, FollowTheDesktopsAssociations)
{
    struct Case {
        const char *what;
        // files under the case's folder: "config/…" (the user's config folder),
        // "data/…" (the user's data folder), "system/…" (a system data folder)
        std::vector<std::pair<QString, QByteArray>> files;
        bool handlesTel;
    };
    // Two cases share this default and differ only in whether phone.desktop exists. Where it does,
    // its entry lists just text/plain, so the expected true can come from the default alone.
    const QByteArray telDefault = "[Default Applications]\nx-scheme-handler/tel=phone.desktop\n";
    const std::vector<Case> cases{
        {"nothing installed", {}, false},
        {"an entry that lists the scheme",
         {{"system/applications/phone.desktop", entry("x-scheme-handler/tel;")}},
         true},
        {"an entry in a vendor folder (its id joins the folder with \"-\")",
         {{"system/applications/kde/phone.desktop", entry("text/plain;x-scheme-handler/tel;")}},
         true},
        {"an entry for another scheme only",
         {{"system/applications/phone.desktop", entry("x-scheme-handler/sms;")}},
         false},
        {"a hidden entry",
         {{"data/applications/phone.desktop", entry("x-scheme-handler/tel;", "Hidden=true\n")}},
         false},
        {"a default naming an application that is not installed",
         {{"config/mimeapps.list", telDefault}},
         false},
        {"a default naming an installed application",
         {{"config/mimeapps.list", telDefault}, {"system/applications/phone.desktop", entry("text/plain;")}},
         true},
        {"an added association",
         {{"data/applications/mimeapps.list", "[Added Associations]\nx-scheme-handler/tel=phone.desktop;\n"},
          {"system/applications/phone.desktop", entry("")}},
         true},
        {"the user removed the only entry's association",
         {{"config/mimeapps.list", "[Removed Associations]\nx-scheme-handler/tel=phone.desktop;\n"},
          {"system/applications/phone.desktop", entry("x-scheme-handler/tel;")}},
         false},
        {"a type written in capitals (types are read without case)",
         {{"system/applications/phone.desktop", entry("x-scheme-handler/TEL;")}},
         true},
    };
    for (const Case &c : cases) {
        // Each case gets its own root, so an entry or association written for one can't answer for
        // the next.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (const auto &[path, text] : c.files)
            write(root.filePath(path), text);
        // The config folder is passed apart from the data folders, and the user's data folder
        // stands before the system's. The first case writes nothing, so none of these folders
        // exist there and the answer still has to be a plain false.
        const LinkHandlers handlers({root.filePath("config")},
                                    {root.filePath("data"), root.filePath("system")});
        EXPECT_EQ(handlers.handles(QStringLiteral("tel")), c.handlesTel) << c.what;
        EXPECT_EQ(handlers.handles(QStringLiteral("TEL")), c.handlesTel) << c.what << " (asked in capitals)";
    }
}
