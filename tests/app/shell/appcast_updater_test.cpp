/*
 * Runs AppcastUpdater against a loopback HTTP server, from reading the feed through download and
 * signature check to the replaced file in a temporary folder. UpdateRig ties this together:
 * offer() publishes a feed and a build, check() runs one session to its end, and the callbacks
 * leave their results in found, aborted and installNow. The cases vary the signature, length,
 * version or feed size, then look at the callbacks, the requests the server saw and the files on
 * disk. The later tests need no server and cover the start conditions, feed parsing, permitted
 * addresses and version text.
 */
#include "app/shell/appcast.h"
#include "app/shell/appcast_updater.h"

#include "support/loopback_http_server.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sodium.h>

using namespace quillet;
using test::LoopbackHttpServer;

namespace {

// Makes a fresh Ed25519 pair each time, so two KeyPairs do not accept each other's signatures. The
// case signed with another key rests on this.
struct KeyPair {
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, 0);
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, 0);
    KeyPair()
    {
        // Must run before the key generation. sodium_init() returns 1 when the library is already
        // set up, as it is for every pair after the first, so only a negative result is a failure.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
    }
    QByteArray sign(const QByteArray &bytes) const
    {
        QByteArray signature(crypto_sign_BYTES, 0);
        // A detached signature holds no copy of the message. Its length is fixed at
        // crypto_sign_BYTES, so the length output can be left null.
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(bytes.constData()),
                             quint64(bytes.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return signature;
    }
};

// The version is put into the XML as it is, so a caller whose version may hold markup characters
// has to escape it first. The many-argument form of arg() fills the places in one pass, so a
// percent sign inside one value is not taken for another place.
QByteArray feed(const QString &version, const QUrl &url, qint64 length, const QByteArray &signature)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n"
                          "<rss version=\"2.0\" xmlns:quillet=\"https://quillet.invalid/appcast\"><channel>"
                          "<title>quillet</title><item><title>%1</title>"
                          "<enclosure url=\"%2\" length=\"%3\" type=\"application/octet-stream\" "
                          "quillet:version=\"%1\" quillet:edSignature=\"%4\"/></item></channel></rss>")
        .arg(version, url.toString(), QString::number(length), QString::fromLatin1(signature.toBase64()))
        .toUtf8();
}

// A temporary install folder holding "quillet.AppImage" (the running copy),
// a loopback feed and the updater over them.
struct UpdateRig {
    // The updater is declared last and so destroyed first, while the network manager it was given
    // a pointer to still exists.
    QTemporaryDir folder;
    KeyPair keys;
    LoopbackHttpServer server;
    QNetworkAccessManager network;
    QString installPath;
    QStringList found, aborted;
    // Empty until a build is reported ready, so testing it for truth tells whether a session got
    // that far.
    std::function<void()> installNow;
    QString readyVersion;
    QString installedAt;
    std::unique_ptr<AppcastUpdater> updater;

    UpdateRig()
    {
        EXPECT_TRUE(server.listen());
        installPath = folder.path() + "/quillet.AppImage";
        QFile file(installPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old build");
        file.close();
        // The old copy is executable, and the install test checks that the file replacing it is
        // too.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The running version is 1.0.0, so an offer has to be higher to count as new. The last
        // argument only records the path it is given, so an install starts no program.
        updater = std::make_unique<AppcastUpdater>(
            AppcastUpdater::Configuration{server.url("/appcast.xml"), keys.publicKey, installPath, "1.0.0"},
            &network, [this](const QString &path) { installedAt = path; });
        updater->setCallbacks({[this](const QString &v) { found.append(v); },
                               [this](const QString &v, std::function<void()> action) {
                                   readyVersion = v;
                                   installNow = std::move(action);
                               },
                               [this](const QString &e) { aborted.append(e); }});
    }

    // Serves `body` as build `version`, announcing `declaredLength` and `signature`.
    void offer(const QString &version, const QByteArray &body, qint64 declaredLength,
               const QByteArray &signature)
    {
        // Nothing here compares the announced values with the body, so an offer can contradict
        // itself, for example by serving 1000 bytes while announcing 4096.
        server.setRoute("GET", "/appcast.xml",
                        LoopbackHttpServer::Response::json(feed(
                            version, server.url("/builds/quillet-" + version), declaredLength, signature)));
        LoopbackHttpServer::Response build = LoopbackHttpServer::Response::withStatus(200, body);
        build.contentType = "application/octet-stream";
        server.setRoute("GET", "/builds/quillet-" + version, build);
    }

    void check()
    {
        updater->start();
        // The wait below relies on the session counting as in progress once this call returns.
        // Otherwise it would end at once and the test would read results that are not there yet.
        updater->checkInBackground();
        // The session tells what it found, failed at or made ready before it ends.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !updater->sessionInProgress(); }, 10'000));
    }

    QByteArray installed() const
    {
        QFile file(installPath);
        // A file that cannot be opened reads as empty, so a lost install shows up as differing
        // from "old build".
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST(AppcastUpdater, AGoodlySignedBuildInstallsIntoTheInstallFolder)
{
    UpdateRig rig;
    // 10 bytes of text and 100,000 of filler make 100,010 bytes, so the download need not arrive
    // in a single read.
    const QByteArray build = QByteArray("new build ") + QByteArray(100'000, 'x');
    rig.offer("1.2.0", build, build.size(), rig.keys.sign(build));
    rig.check();
    EXPECT_EQ(rig.found, QStringList{"1.2.0"});
    EXPECT_TRUE(rig.aborted.isEmpty()) << rig.aborted.join('\n').toStdString();
    // Stops the test here, because calling an empty std::function below would throw.
    ASSERT_TRUE(rig.installNow);
    EXPECT_EQ(rig.installed(), "old build") << "nothing changes before the install";

    rig.installNow();
    EXPECT_EQ(rig.installed(), build);
    EXPECT_TRUE(QFile::permissions(rig.installPath) & QFile::ExeOwner);
    EXPECT_EQ(rig.installedAt, rig.installPath);
    // The download must be gone after the install, whether it was moved into place or copied and
    // deleted.
    EXPECT_FALSE(QFile::exists(rig.updater->downloadPath()));
}

TEST(AppcastUpdater, ABuildThatFailsItsChecksIsNeverInstalled)
{
    struct Case {
        const char *name;
        QByteArray served;
        qint64 declared;
        bool signWithOtherKey;
        QByteArray signedBytes; // what the signature covers
        const char *why;
    };
    const QByteArray build(4096, 'b');
    // In the second row the right key signs 4096 bytes of 'c' while 'b' is served. In the last row
    // 4100 bytes come for a declared 4096, and the signature fits the first 4096, so an updater
    // that simply stopped reading at the declared length would find it valid. The expected text
    // shows that the extra bytes themselves cause the refusal.
    const Case cases[] = {
        {"badSignature", build, build.size(), true, build, "does not check out"},
        {"signatureOverOtherBytes", build, build.size(), false, QByteArray(4096, 'c'), "does not check out"},
        {"truncated", build.left(1000), build.size(), false, build, "cut short (1000 of 4096 bytes)"},
        {"longerThanDeclared", build + "tail", build.size(), false, build, "longer than the feed says"},
    };
    for (const Case &c : cases) {
        // A new rig for each case, so no file, key or callback result carries over from the one
        // before.
        UpdateRig rig;
        // The temporary KeyPair's public half is never given to the updater, which knows only the
        // rig's key.
        const QByteArray signature =
            c.signWithOtherKey ? KeyPair().sign(c.signedBytes) : rig.keys.sign(c.signedBytes);
        rig.offer("1.3.0", c.served, c.declared, signature);
        rig.check();
        EXPECT_FALSE(rig.installNow) << c.name;
        // Exactly one report per refused build. It asserts because the next line reads the first
        // entry, so a failure here also ends the remaining cases.
        ASSERT_EQ(rig.aborted.size(), 1) << c.name;
        EXPECT_TRUE(rig.aborted[0].contains(c.why)) << c.name << ": " << rig.aborted[0].toStdString();
        EXPECT_EQ(rig.installed(), "old build") << c.name;
        EXPECT_FALSE(QFile::exists(rig.updater->downloadPath())) << c.name << ": the refused file is deleted";
    }
}

TEST(AppcastUpdater, NothingNewerMeansNothingFound)
{
    UpdateRig rig;
    const QByteArray build("same");
    // The build is properly signed and has the running version, 1.0.0. Equal is not newer, so the
    // version alone must turn it down.
    rig.offer("1.0.0", build, build.size(), rig.keys.sign(build));
    rig.check();
    EXPECT_TRUE(rig.found.isEmpty());
    EXPECT_TRUE(rig.aborted.isEmpty());
    // The choice is made from the feed, so the build is not even requested.
    EXPECT_EQ(rig.server.requests("/builds/quillet-1.0.0").size(), 0);
}

TEST(AppcastUpdater, AnOversizedFeedIsRefusedAsItArrivesAndSaysSo)
{
    UpdateRig rig;
    const QByteArray build("new");
    // An XML comment of just over 2 MiB, about twice the limit of 1048576 bytes. A parser skips
    // comments, so the feed would otherwise be a valid offer of 1.2.0 and only its size can be the
    // reason for refusing it.
    const QByteArray padding = "<!--" + QByteArray(2 * 1024 * 1024, 'x') + "-->";
    QByteArray document =
        feed("1.2.0", rig.server.url("/builds/quillet-1.2.0"), build.size(), rig.keys.sign(build));
    // The XML declaration has to stay first in the document, so the padding goes right after it.
    // That also puts the whole offer behind the padding.
    document.insert(document.indexOf("<rss"), padding);
    rig.server.setRoute("GET", "/appcast.xml", LoopbackHttpServer::Response::json(document));
    rig.check();
    ASSERT_EQ(rig.aborted.size(), 1);
    EXPECT_EQ(rig.aborted[0], "the update feed is larger than 1048576 bytes; it was not read");
    EXPECT_TRUE(rig.found.isEmpty());
    EXPECT_TRUE(rig.server.requests("/builds/quillet-1.2.0").isEmpty());
}

TEST(AppcastUpdater, AVersionThatIsNotDigitsAndDotsIsNeverTakenNorRepeated)
{
    // The samples hold a path that climbs upwards, a line break followed by made-up log text, a
    // suffix, and full-width nines, which Unicode counts as digits although they are not ASCII. A
    // reader that took just the leading number would see 99, well above 1.0.0, so the form of the
    // text has to rule them out.
    for (const QString version : {"99.0.0/../..", "99.0.0\n[fake] installed", "99.0.0-evil", "９９.0"}) {
        UpdateRig rig;
        const QByteArray build("new");
        rig.server.setRoute(
            "GET", "/appcast.xml",
            LoopbackHttpServer::Response::json(feed(version.toHtmlEscaped(), rig.server.url("/builds/new"),
                                                    build.size(), rig.keys.sign(build))));
        rig.check();
        EXPECT_TRUE(rig.found.isEmpty()) << version.toStdString();
        // The item is passed over in silence. An abort message could carry the odd text onwards,
        // so there must be none.
        EXPECT_TRUE(rig.aborted.isEmpty()) << rig.aborted.join('\n').toStdString();
        EXPECT_TRUE(rig.server.requests("/builds/new").isEmpty()) << version.toStdString();
        EXPECT_FALSE(rig.installNow);
    }
}

TEST(AppcastUpdater, RefusesToStartWithoutWhatItNeeds)
{
    QTemporaryDir folder;
    QNetworkAccessManager network;
    const QString install = folder.path() + "/quillet";
    QFile file(install);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // 32 bytes is the length of an Ed25519 public key, so the rows that use it are not refused
    // over the key's size.
    const QByteArray key(32, 'k');
    struct Case {
        const char *name;
        AppcastUpdater::Configuration configuration;
        const char *why;
    };
    // Each row has one thing wrong. The plain HTTP row names a remote host, since the rig's own
    // HTTP feed on the loopback address is accepted. The last row points the install path at a
    // program in a system folder instead of the temporary one.
    const Case cases[] = {
        {"noFeed", {QUrl(), key, install, "1"}, "no update feed is set"},
        {"plainHttpFeed", {QUrl("http://updates.example.org/a.xml"), key, install, "1"}, "https"},
        {"noKey", {QUrl("https://updates.example.org/a.xml"), {}, install, "1"}, "no update signing key"},
        {"packagedInstall",
         {QUrl("https://updates.example.org/a.xml"), key, "/usr/bin/env", "1"},
         "installed by the system"},
    };
    for (const Case &c : cases) {
        AppcastUpdater updater(c.configuration, &network, {});
        try {
            updater.start();
            // Reached only if start() returns without throwing, which would otherwise let the case
            // pass unnoticed.
            ADD_FAILURE() << c.name << " started";
        } catch (const UpdateError &error) {
            EXPECT_TRUE(error.description().contains(c.why)) << c.name << ": " << error.what();
        }
    }
}

TEST(Appcast, ReadsCompleteItemsAndPicksTheNewest)
{
    // 64 bytes is the size of an Ed25519 signature. This filler signs nothing, yet its items are
    // kept, so parsing does not verify signatures.
    const QByteArray signature(64, 's');
    // 1.10.0 beats 1.9.9 only when compared number by number; as text, 1.9.9 would win. Items 9.0
    // and 9.1 would be newest of all but are dropped, one for its missing signature and one for
    // its negative length. The attributes have no namespace prefix here, unlike those in feed(),
    // and both forms are read.
    const QByteArray document =
        "<rss><channel>"
        "<item><enclosure url=\"https://a/1\" length=\"10\" version=\"1.10.0\" edSignature=\"" +
        signature.toBase64() +
        "\"/></item>"
        "<item><enclosure url=\"https://a/2\" length=\"10\" version=\"1.9.9\" edSignature=\"" +
        signature.toBase64() +
        "\"/></item>"
        "<item><enclosure url=\"https://a/3\" length=\"10\" version=\"9.0\"/></item>" // no signature
        "<item><enclosure url=\"https://a/4\" length=\"-1\" version=\"9.1\" edSignature=\"" +
        signature.toBase64() +
        "\"/></item>"
        "</channel></rss>";
    const QList<AppcastItem> items = Appcast::parse(document);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(Appcast::newest(items, "1.2")->version, "1.10.0");
    EXPECT_EQ(Appcast::newest(items, "1.10.0"), std::nullopt);
    EXPECT_THROW(Appcast::parse("not xml"), AppcastError);
    // Well-formed XML is not enough: a page that is no feed throws too, rather than giving an
    // empty list.
    EXPECT_THROW(Appcast::parse("<html/>"), AppcastError);

    EXPECT_TRUE(Appcast::isAllowedSource(QUrl("https://updates.example.org/b")));
    // Plain HTTP is accepted for the loopback address, which is what lets the rig serve its feed
    // and builds without TLS.
    EXPECT_TRUE(Appcast::isAllowedSource(QUrl("http://127.0.0.1:9/b")));
    EXPECT_FALSE(Appcast::isAllowedSource(QUrl("http://updates.example.org/b")));
    EXPECT_FALSE(Appcast::isAllowedSource(QUrl("file:///tmp/b")));
}

} // namespace

TEST(Appcast, VersionTextIsDigitsAndDotsOnly)
{
    // Eight numbers pass and nine do not. The ten-digit row is 1234567890, which would fit in a
    // signed 32-bit integer, so the limit is on the count of digits and not on the value.
    const std::pair<const char *, bool> cases[] = {
        {"1", true},
        {"1.2.0", true},
        {"2024.10.3", true},
        {"1234", true}, // a plain build number
        {"1.2.3.4.5.6.7.8", true},
        {"99.0.0/../..", false},
        {"1.2.0-beta", false},
        {"v1.2", false},
        {"", false},
        {"1..2", false},
        {".1", false},
        {"1.", false},
        {"1.2 ", false},
        {"1e5", false},
        {"+1", false},
        {"1.2.3.4.5.6.7.8.9", false}, // nine numbers
        {"1234567890", false},        // a number of ten digits
        {"\xd9\xa1.\xd9\xa2", false}, // Arabic-Indic digits
    };
    // Decoding as UTF-8 turns the last row into real digit characters, so it tests that non-ASCII
    // digits are refused and not that stray bytes are.
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(Appcast::isVersionText(QString::fromUtf8(text)), valid) << text;
}
