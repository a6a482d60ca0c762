// Two computers pair entirely through the first-run and onboarding views,
// driven by synthesised input against the loopback server: Ana starts the
// board, reads the six digits off her card, Ben types them into his boxes,
// and both onboarding cards move on; then the steps run to the end.
#include "app/model/app_device.h"
#include "app/onboarding/code_boxes.h"
#include "app/onboarding/first_run_view.h"
#include "app/onboarding/onboarding_overlay.h"
#include "app/pairing/board_membership.h"
#include "support/loopback_pairing.h"
#include "support/render_folder.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
using Step = AppModel::OnboardingStep;

namespace {

QString renderDir()
{
    return renderFolder(QStringLiteral("onboarding-renders"));
}

void render(QWidget &widget, const QString &name)
{
    QCoreApplication::processEvents();
    widget.grab().toImage().save(QDir(renderDir()).filePath(name + QStringLiteral(".png")));
}

template <class T> T *child(QWidget &parent, const char *name)
{
    return parent.findChild<T *>(QString::fromLatin1(name));
}

void showOffscreen(QWidget &widget, QSize size)
{
    widget.resize(size);
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
}

} // namespace

TEST(PairingThroughTheUi, StartShareTypeTheCodeAndOnboardBothComputers)
{
    LoopbackRoom room;
    ASSERT_TRUE(room.start());
    auto sleeper = std::make_shared<ManualSleeper>(Date{1800000000});
    LoopbackPairing pairing{room, [s = sleeper] { return s->now().secondsSince1970 * 1000; }};
    QNetworkAccessManager network;
    AppDevice a{room, sleeper, network, QStringLiteral("ana")};
    AppDevice b{room, sleeper, network, QStringLiteral("ben")};

    AppModel &ana = a.launch();
    AppModel &ben = b.launch();
    ASSERT_TRUE(runUntil(
        [&] { return pairing.requests("/handoff").size() == 2 && !ana.isSettling() && !ben.isSettling(); }));

    // Ana: her name, then "start our board".
    FirstRunView anaFirst(ana, sleeper);
    showOffscreen(anaFirst, {700, 640});
    QTest::keyClicks(child<QLineEdit>(anaFirst, "name"), QStringLiteral("Ana"));
    QTest::mouseClick(child<QAbstractButton>(anaFirst, "primary"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return ana.token().has_value() && a.connected(); }));
    EXPECT_EQ(ana.onboarding(), Step::bringThemOver);

    // Her editor window now carries the onboarding card; she opens the code card.
    QWidget anaEditor;
    OnboardingOverlay anaOverlay(ana, sleeper, {}, nullptr, &anaEditor);
    showOffscreen(anaEditor, {900, 760});
    anaOverlay.resize(anaEditor.size());
    ASSERT_EQ(anaOverlay.shownStep(), Step::bringThemOver);
    QTest::mouseClick(child<QAbstractButton>(anaOverlay, "openCode"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return ana.membership().liveShareCode().has_value(); }));
    QString shown;
    ASSERT_TRUE(runUntil([&] {
        for (const QLabel *label : anaOverlay.findChildren<QLabel *>())
            if (label->text().size() == 7 && label->text().at(3) == u' ' && label->isVisible())
                shown = label->text();
        return !shown.isEmpty();
    }));
    render(anaOverlay, QStringLiteral("onboarding-bring-them-over"));

    // Ben: "i have their link or code", then the six digits he hears.
    FirstRunView benFirst(ben, sleeper);
    showOffscreen(benFirst, {700, 640});
    QTest::mouseClick(child<QAbstractButton>(benFirst, "haveLink"), Qt::LeftButton);
    auto *boxes = benFirst.findChild<CodeBoxes *>();
    ASSERT_TRUE(boxes && boxes->isVisible());
    QTest::keyClicks(boxes, QString(shown).remove(u' '));
    ASSERT_TRUE(runUntil([&] { return ben.token().has_value() && b.connected(); }));
    EXPECT_EQ(ben.token()->partner(), PartnerID::b);
    EXPECT_EQ(ben.token()->coupleId(), ana.token()->coupleId());

    // Both boards know the other person; Ana's card moves on by itself.
    ASSERT_TRUE(runUntil(
        [&] { return ana.presence().isPaired(PartnerID::b) && ben.presence().isPaired(PartnerID::a); }));
    ASSERT_TRUE(runUntil([&] { return anaOverlay.shownStep() == Step::makeItYours; }));
    render(anaOverlay, QStringLiteral("onboarding-make-it-yours"));

    // Ben is welcomed: he names himself and moves on with Return.
    EXPECT_EQ(ben.onboarding(), Step::welcome);
    QWidget benEditor;
    OnboardingOverlay benOverlay(ben, sleeper, {}, nullptr, &benEditor);
    showOffscreen(benEditor, {900, 760});
    benOverlay.resize(benEditor.size());
    render(benOverlay, QStringLiteral("onboarding-welcome"));
    auto *name = child<QLineEdit>(benOverlay, "name");
    EXPECT_FALSE(child<QAbstractButton>(benOverlay, "makeItYours")->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(ben.onboarding(), Step::welcome); // no name yet
    QTest::keyClicks(name, QStringLiteral("Ben"));
    EXPECT_TRUE(child<QAbstractButton>(benOverlay, "makeItYours")->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(ben.onboarding(), Step::makeItYours);

    // "done" on both ends onboarding.
    QTest::mouseClick(child<QAbstractButton>(anaOverlay, "done"), Qt::LeftButton);
    QTest::mouseClick(child<QAbstractButton>(benOverlay, "done"), Qt::LeftButton);
    EXPECT_EQ(ana.onboarding(), std::nullopt);
    EXPECT_EQ(ben.onboarding(), std::nullopt);
    EXPECT_EQ(anaOverlay.card(), nullptr);
    EXPECT_TRUE(anaOverlay.testAttribute(Qt::WA_TransparentForMouseEvents));
}
