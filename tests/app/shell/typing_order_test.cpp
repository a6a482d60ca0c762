// Input-method text in its place among the keys, when X key events come in a
// batch: Qt's xcb reading is played here as it goes (each X event shown to
// the native filters, then read: a press queued as a key event, taken by
// the compose context, or made into text sent at once), then the queued keys
// are delivered, then posted work runs.
#include "app/shell/typing_order.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

using namespace quillet;

namespace {

// A window that writes down the text its keys and input-method commits bring.
class Page : public QWindow {
public:
    QString text;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            text += static_cast<QKeyEvent *>(event)->text();
            return true;
        }
        if (event->type() == QEvent::InputMethod) {
            text += static_cast<QInputMethodEvent *>(event)->commitString();
            return true;
        }
        return QWindow::event(event);
    }
};

// One X key event, and what Qt makes of it while reading it.
struct Stroke {
    bool press = true;
    quint8 keycode = 0;
    quint32 time = 0;
    // A press queued as a key with this text; taken by the compose context
    // (composing); or made into this text, sent at once.
    enum class Read { queued, composing, composed } read = Read::queued;
    QString text;
};

Stroke press(quint8 keycode, quint32 time, const QString &text)
{
    return {true, keycode, time, Stroke::Read::queued, text};
}
Stroke composing(quint8 keycode, quint32 time)
{
    return {true, keycode, time, Stroke::Read::composing, {}};
}
Stroke composed(quint8 keycode, quint32 time, const QString &text)
{
    return {true, keycode, time, Stroke::Read::composed, text};
}
Stroke release(quint8 keycode, quint32 time)
{
    return {false, keycode, time, Stroke::Read::queued, {}};
}
// A key typed and let go.
std::vector<Stroke> tap(quint8 keycode, quint32 time, const QString &text)
{
    return {press(keycode, time, text), release(keycode, time)};
}

// Qt reading one batch of X key events for `page`, then delivering it.
void readBatch(TypingOrder &order, Page &page, const std::vector<Stroke> &strokes)
{
    std::vector<std::unique_ptr<QKeyEvent>> queued;
    for (const Stroke &stroke : strokes) {
        xcb_key_press_event_t x{};
        x.response_type = stroke.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        x.detail = stroke.keycode;
        x.time = stroke.time;
        ASSERT_FALSE(order.nativeEventFilter("xcb_generic_event_t", &x, nullptr));
        if (stroke.read == Stroke::Read::composed) {
            QInputMethodEvent commit;
            commit.setCommitString(stroke.text);
            QCoreApplication::sendEvent(&page, &commit);
        } else if (stroke.read == Stroke::Read::queued) {
            auto key = std::make_unique<QKeyEvent>(stroke.press ? QEvent::KeyPress : QEvent::KeyRelease, 0,
                                                   Qt::NoModifier, stroke.keycode, 0, 0, stroke.text);
            key->setTimestamp(stroke.time);
            queued.push_back(std::move(key));
        }
    }
    for (const auto &key : queued)
        QCoreApplication::sendEvent(&page, key.get());
}

std::vector<Stroke> operator+(std::vector<Stroke> a, const std::vector<Stroke> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct BatchCase {
    const char *name;
    std::vector<Stroke> strokes;
    QString typed;
};

void PrintTo(const BatchCase &batch, std::ostream *out)
{
    *out << batch.name;
}

class TypingOrderBatch : public ::testing::TestWithParam<BatchCase> {};

// Keycodes of the international us layout as the tests' X server has them.
constexpr quint8 c = 54, a = 38, f = 41, e = 26, u = 30, b = 56, r = 27, o = 32, space = 65, slash = 61,
                 acute = 48, diaeresis = 16, compose = 108;

TEST_P(TypingOrderBatch, KeepsTheTextWhereItWasTyped)
{
    TypingOrder order;
    Page page;
    readBatch(order, page, GetParam().strokes);
    // The last of it may wait for the batch to have been delivered.
    std::ignore = QTest::qWaitFor([&] { return page.text.size() >= GetParam().typed.size(); }, 5000);
    EXPECT_EQ(page.text.toStdString(), GetParam().typed.toStdString());
}

std::vector<BatchCase> batchCases()
{
    return {
        {"deadKeysAmongLetters",
         tap(c, 1, "c") + tap(a, 2, "a") + tap(f, 3, "f") +
             std::vector{composing(acute, 4), release(acute, 4)} +
             std::vector{composed(e, 5, QStringLiteral("é")), release(e, 5)} + tap(space, 6, " ") +
             std::vector{composing(diaeresis, 7), release(diaeresis, 7)} +
             std::vector{composed(u, 8, QStringLiteral("ü")), release(u, 8)} + tap(b, 9, "b") +
             tap(e, 10, "e") + tap(r, 11, "r"),
         QStringLiteral("café über")},
        // Every key of the burst in one millisecond, as a program types.
        {"allInOneMillisecond",
         tap(c, 1, "c") + std::vector{composing(acute, 1), release(acute, 1)} +
             std::vector{composed(e, 1, QStringLiteral("é")), release(e, 1)} + tap(e, 1, "e") +
             std::vector{composing(compose, 1), release(compose, 1), composing(o, 1), release(o, 1)} +
             std::vector{composed(slash, 1, QStringLiteral("ø")), release(slash, 1)} + tap(o, 1, "o"),
         QStringLiteral("céeøo")},
        // The last key of the batch makes text: it goes once the batch is in.
        {"textLastInTheBatch",
         tap(a, 1, "a") + tap(b, 2, "b") + std::vector{composing(acute, 3), release(acute, 3)} +
             std::vector{composed(e, 4, QStringLiteral("é"))},
         QStringLiteral("abé")},
        // Keys held down across one another: the text goes between the
        // presses, whatever the releases do.
        {"rolledKeys",
         std::vector{press(a, 1, "a"), composing(acute, 2), release(a, 3),
                     composed(e, 4, QStringLiteral("é")), press(b, 5, "b"), release(acute, 6), release(e, 7),
                     release(b, 8)},
         QStringLiteral("aéb")},
    };
}

INSTANTIATE_TEST_SUITE_P(Batches, TypingOrderBatch, ::testing::ValuesIn(batchCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Text an input method sends when no key is being read (an input-method
// daemon's answer) goes at once; a later batch is ordered afresh.
TEST(TypingOrder, TextSentOutsideABatchGoesAtOnce)
{
    TypingOrder order;
    Page page;
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你好"));
    QCoreApplication::sendEvent(&page, &commit);
    EXPECT_EQ(page.text.toStdString(), "你好");
    readBatch(order, page,
              tap(a, 1, "a") + std::vector{composing(acute, 2), release(acute, 2)} +
                  std::vector{composed(e, 3, QStringLiteral("é")), release(e, 3)} + tap(b, 4, "b"));
    std::ignore = QTest::qWaitFor([&] { return page.text.size() >= 5; }, 5000);
    EXPECT_EQ(page.text.toStdString(), "你好aéb");
    QCoreApplication::sendEvent(&page, &commit);
    EXPECT_EQ(page.text.toStdString(), "你好aéb你好");
}

} // namespace
