/*
 * Checks that the design's font tokens end up at the bundled font files, with the expected size,
 * spacing and colour, and that fonts are registered and inlined as CSS correctly. Family names
 * alone cannot tell two weights apart, so the tests read the PostScript name out of the resolved
 * font. The registry and CSS tests build small folders in temporary directories, using real font
 * bytes from the resources where a file must load and short fake contents where only the bytes
 * matter.
 */
#include "design/design_resources.h"
#include "design/font_registry.h"
#include "design/fonts.h"
#include "design/note_face.h"
#include "design/tokens.h"

#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

using namespace quillet;

namespace {

// The PostScript name (name id 6) from a font's 'name' table, so a test can
// tell which file Qt actually resolved a QFont to.
QString postScriptNameOf(const QFont &font)
{
    // QRawFont stands for the physical font behind the request, so its tables show the face really
    // used, whatever family or weight was asked for.
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray table = raw.fontTable("name");
    // The table header is three 16-bit fields: format, record count and the start of the string
    // storage. Anything shorter holds no records.
    if (table.size() < 6)
        return {};
    // Reads past the end give 0 instead of touching memory outside the table, so a truncated
    // record cannot crash the test.
    const auto u16 = [&](int offset) {
        return offset + 2 <= table.size() ? qFromBigEndian<quint16>(table.constData() + offset) : quint16(0);
    };
    const int count = u16(2);
    const int strings = u16(4);
    for (int i = 0; i < count; ++i) {
        // Records are 12 bytes each and follow the 6-byte header, so record 2 starts at byte 30.
        const int record = 6 + 12 * i;
        const quint16 platform = u16(record), nameId = u16(record + 6);
        const int length = u16(record + 8), offset = u16(record + 10);
        // A string's offset counts from the string storage, not from the start of the table.
        // Records whose text would run past the end are passed over, and the search goes on.
        if (nameId != 6 || strings + offset + length > table.size())
            continue;
        const QByteArray bytes = table.mid(strings + offset, length);
        if (platform == 3 || platform == 0) { // UTF-16 big-endian
            QString text;
            // Takes two bytes per character; an odd last byte is dropped.
            for (int k = 0; k + 1 < bytes.size(); k += 2)
                text += QChar(qFromBigEndian<quint16>(bytes.constData() + k));
            return text;
        }
        return QString::fromLatin1(bytes);
    }
    return {};
}

// Returns an empty array when the file cannot be opened, so a caller that depends on the contents
// has to check for that itself.
QByteArray resourceBytes(const QString &name)
{
    // The resources must be loaded before their path can be opened.
    DesignResources::ensureLoaded();
    QFile file(DesignResources::root() + QStringLiteral("/fonts/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(Fonts, TokensResolveToTheBundledFaces)
{
    struct Case {
        const char *token;
        QFont font;
        const char *postScript;
        const char *family;
    };
    // Requested weights collapse onto the bundled faces: Medium goes up to SemiBold, ExtraBold and
    // Black come down to Bold, and Gaegu has the one bold face for every weight. The odd weight
    // 650 lies between DemiBold (600) and Bold (700), yet is expected to give Regular rather than
    // a neighbour.
    const std::vector<Case> cases = {
        {"display", DS::display(20), "Gaegu-Bold", "Gaegu"},
        {"display light", DS::display(20, QFont::Light), "Gaegu-Bold", "Gaegu"},
        {"note", DS::note(21), "Gaegu-Bold", "Gaegu"},
        {"note black", DS::note(21, QFont::Black), "Gaegu-Bold", "Gaegu"},
        {"digits", DS::digits(30), "Gaegu-Bold", "Gaegu"},
        {"label", DS::label(11), "Nunito-Bold", "Nunito"},
        {"body bold", DS::body(14, QFont::Bold), "Nunito-Bold", "Nunito"},
        {"body heavy", DS::body(14, QFont::ExtraBold), "Nunito-Bold", "Nunito"},
        {"body black", DS::body(14, QFont::Black), "Nunito-Bold", "Nunito"},
        {"body semibold", DS::body(14, QFont::DemiBold), "Nunito-SemiBold", "Nunito"},
        {"body medium", DS::body(14, QFont::Medium), "Nunito-SemiBold", "Nunito"},
        {"body regular", DS::body(14, QFont::Normal), "Nunito-Regular", "Nunito"},
        {"body light", DS::body(14, QFont::Light), "Nunito-Regular", "Nunito"},
        {"body thin", DS::body(14, QFont::Thin), "Nunito-Regular", "Nunito"},
        {"body odd weight", DS::body(14, QFont::Weight(650)), "Nunito-Regular", "Nunito"},
        {"date stamp", DS::dateStamp(15), "JetBrainsMono-SemiBold", "JetBrains Mono"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(QFontInfo(c.font).family(), QString::fromLatin1(c.family));
        EXPECT_EQ(postScriptNameOf(c.font), QString::fromLatin1(c.postScript));
    }
}

TEST(Fonts, SizesAreFixedPoints)
{
    // Qt points at 96 dpi: 0.75 of the design's points.
    for (double size : {11.0, 15.84, 17.16, 19.8, 21.0})
        EXPECT_NEAR(DS::display(size).pointSizeF(), size * 0.75, 1e-9) << size;
    EXPECT_NEAR(DS::body(13).pointSizeF(), 9.75, 1e-9);
    // At 96 dpi the face's em square is exactly the size in pixels.
    const QRawFont raw = QRawFont::fromFont(DS::display(20));
    // Size 20 becomes 15 points, and 15 * 96 / 72 is 20 pixels again.
    EXPECT_NEAR(raw.pixelSize(), 20, 0.01);
}

TEST(Fonts, DateStampIsTheBundledMonospaceWithEqualFigures)
{
    const QFont font = DS::dateStamp(12);
    // The bundled face, whatever monospace the machine has.
    EXPECT_EQ(postScriptNameOf(font), QStringLiteral("JetBrainsMono-SemiBold"));
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_NEAR(font.pointSizeF(), 9, 1e-9);
    // What the stamp needs: every figure, the apostrophe and the space take one
    // advance, so "'24 3 7" and "'24 12 28" line up in the corner alike.
    const QFontMetricsF metrics(DS::dateStamp(15));
    const double advance = metrics.horizontalAdvance(QLatin1Char('0'));
    EXPECT_GT(advance, 0);
    // The digit 0 is the reference, so the other nine figures, the apostrophe and the space are
    // each compared with it.
    for (const QChar c : QStringLiteral("123456789' "))
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(c), advance) << QString(c).toStdString();
    // The stamp has nine characters, so its full width also shows that no kerning creeps in
    // between them.
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("'24 12 28")), 9 * advance);
}

TEST(Fonts, DesignLabelIsUpperCaseSpacedTaupe)
{
    // Spacing is 0.16 of the size: 11 gives 1.76 and 20 gives 3.2.
    for (const auto &[size, kerning] : std::vector<std::pair<double, double>>{{11, 1.76}, {20, 3.2}}) {
        const DS::DesignLabel label = DS::DesignLabel::at(size);
        EXPECT_EQ(postScriptNameOf(label.font), QStringLiteral("Nunito-Bold"));
        EXPECT_EQ(label.font.capitalization(), QFont::AllUppercase);
        EXPECT_EQ(label.font.letterSpacingType(), QFont::AbsoluteSpacing);
        // Qt keeps letter spacing in 1/64 pixel steps.
        EXPECT_NEAR(label.font.letterSpacing(), kerning, 1.0 / 64);
        EXPECT_EQ(label.color, QColor(0xb9, 0xac, 0x9c));
    }
    // Lower-case text draws exactly like its upper-case spelling.
    const DS::DesignLabel label = DS::DesignLabel::at(11);
    const auto draw = [&](const QString &text) {
        QImage image(120, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        label.draw(painter, QPointF(2, 16), text);
        return image;
    };
    EXPECT_EQ(draw(QStringLiteral("glass")), draw(QStringLiteral("GLASS")));
    // Guards the comparison above: if nothing were drawn, two blank images would be equal as well.
    EXPECT_NE(draw(QStringLiteral("glass")), draw(QStringLiteral("grass")));
}

TEST(FontRegistry, RegistersTopLevelFirstAndSkipsBadFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("fonts")));
    // A failed assertion in here leaves the lambda only, not the test. The file is closed when the
    // lambda returns, so its bytes are on disk before the registry reads them.
    const auto write = [&](const QString &relative, const QByteArray &bytes) {
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QByteArray nunito = resourceBytes(QStringLiteral("Nunito-Regular.ttf"));
    // An empty array would mean the resource is missing, and the copies below would then prove
    // nothing.
    ASSERT_FALSE(nunito.isEmpty());
    write(QStringLiteral("Nunito-Regular.ttf"), nunito);
    write(QStringLiteral("fonts/Nunito-Regular.ttf"), nunito);           // a copy: registered once
    write(QStringLiteral("fonts/Broken.ttf"), QByteArray("not a font")); // refused, skipped
    write(QStringLiteral("fonts/Nunito-Bold.ttf"), resourceBytes(QStringLiteral("Nunito-Bold.ttf")));
    write(QStringLiteral("fonts/readme.txt"), QByteArray("ignored"));

    // Capturing has to start before the registration, or the message about the refused file would
    // be missed.
    test::LogCapture log;
    // Of the five files two come back, the top-level one first. The copy in the subfolder, the
    // broken font and the text file are all left out of the list.
    const QStringList registered = FontRegistry::registerFontsIn(dir.path());
    EXPECT_EQ(registered, (QStringList{dir.filePath(QStringLiteral("Nunito-Regular.ttf")),
                                       dir.filePath(QStringLiteral("fonts/Nunito-Bold.ttf"))}));
    EXPECT_TRUE(log.contains(QStringLiteral("Broken.ttf")));
}

TEST(FontRegistry, WithoutAFontsFolderOrAtAllNothingBreaks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("Nunito-SemiBold.ttf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(resourceBytes(QStringLiteral("Nunito-SemiBold.ttf")));
    // Closing flushes the buffered bytes, so the registry finds a complete font.
    file.close();
    EXPECT_EQ(FontRegistry::registerFontsIn(dir.path()), QStringList{file.fileName()});
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(FontRegistry::registerFontsIn(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(NoteFace, WebFontRuleInlinesTheGaeguFile)
{
    const QString &css = DS::NoteFace::webFontFaceCSS();
    const QString prefix = QStringLiteral("@font-face{font-family:'Gaegu';font-style:normal;font-weight:700;"
                                          "font-display:block;src:url(data:font/ttf;base64,");
    const QString suffix = QStringLiteral(")format('truetype')}");
    ASSERT_TRUE(css.startsWith(prefix));
    ASSERT_TRUE(css.endsWith(suffix));
    // Cuts away the fixed text at both ends, leaving just the encoded font to decode and compare
    // byte for byte.
    const QString base64 = css.mid(prefix.size(), css.size() - prefix.size() - suffix.size());
    EXPECT_FALSE(base64.contains(QLatin1Char('\n')));
    EXPECT_EQ(QByteArray::fromBase64(base64.toLatin1()), resourceBytes(QStringLiteral("Gaegu-Bold.ttf")));
    // Built once: every read is the same text object.
    EXPECT_EQ(&DS::NoteFace::webFontFaceCSS(), &css);
}

TEST(NoteFace, WebFontRuleLooksInFontsThenTopLevelAndIsEmptyWithoutAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // These checks call the building function with a folder of their own, because the shared rule
    // is built once and could not follow the changes made here.
    EXPECT_TRUE(DS::NoteFace::buildWebFontFaceCSS(dir.path()).isEmpty());

    QFile top(dir.filePath(QStringLiteral("Gaegu-Bold.ttf")));
    ASSERT_TRUE(top.open(QIODevice::WriteOnly));
    top.write("top");
    top.close();
    // "dG9w" is base64 for "top". Three bytes fill four characters exactly, so there is no padding
    // before the bracket.
    EXPECT_TRUE(DS::NoteFace::buildWebFontFaceCSS(dir.path()).contains(QStringLiteral("base64,dG9w)")));

    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("fonts")));
    QFile inFonts(dir.filePath(QStringLiteral("fonts/Gaegu-Bold.ttf")));
    ASSERT_TRUE(inFonts.open(QIODevice::WriteOnly));
    inFonts.write("sub");
    inFonts.close();
    // "c3Vi" is "sub": the copy in the subfolder wins although the top-level file is still there.
    EXPECT_TRUE(DS::NoteFace::buildWebFontFaceCSS(dir.path()).contains(QStringLiteral("base64,c3Vi)")));

    // Present but unreadable (a folder by that name): empty, no fallback.
    ASSERT_TRUE(inFonts.remove());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("fonts/Gaegu-Bold.ttf")));
    // The top-level file still holds "top", so an empty result can only mean that the search
    // stopped at the folder.
    EXPECT_TRUE(DS::NoteFace::buildWebFontFaceCSS(dir.path()).isEmpty());
}
