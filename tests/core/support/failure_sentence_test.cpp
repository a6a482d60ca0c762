/*
 * Checks how a caught failure becomes one sentence for the user, and how guarded calls hand that
 * sentence on. failureSentence works on an exception_ptr, so it can be tested without throwing
 * through other code. guardedSlot wraps a callable for a signal, logs what it throws and passes
 * the sentence to a handler, while runGuarded returns the sentence to its caller.
 */
#include "core/model/wire_decoding_error.h"
#include "core/outbox/outbox_file_error.h"
#include "core/protocol/couple_token.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/failure_sentence.h"
#include "core/support/slot_guard.h"
#include "core/support/transport_error.h"

#include "support/event_loop.h"
#include "support/log_capture.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillet;

namespace {

// The pointer holds an object of the exact type E, so errors keep their own class, and a plain int
// works as well.
template <typename E> std::exception_ptr failureOf(E error)
{
    return std::make_exception_ptr(std::move(error));
}

} // namespace

TEST(FailureSentence, EachKindOfFailureGivesItsSentence)
{
    struct Case {
        std::exception_ptr failure;
        QString sentence;
    };
    // The invalid token keeps its first three parts, but the last is replaced by four bullets, so
    // it never reaches the user. The bytes c3 a9 must be read as UTF-8 to give one accented
    // letter. An empty message, a thrown int and a null pointer have nothing to say and share the
    // general sentence.
    const Case cases[] = {
        {failureOf(QuilletCoreError::badServerResponse(502)), QStringLiteral("The server answered 502.")},
        {failureOf(QuilletCoreError::invalidToken(QStringLiteral("pl1.c.a.s3cret"))),
         QStringLiteral("Not a join token: pl1.c.a.\u2022\u2022\u2022\u2022")},
        {failureOf(TransportError(QNetworkReply::HostNotFoundError,
                                  QStringLiteral("Host board.example not found"))),
         QStringLiteral("Host board.example not found")},
        {failureOf(OutboxFileError(QStringLiteral("Cannot create the outbox folder /x"))),
         QStringLiteral("Cannot create the outbox folder /x")},
        {failureOf(std::runtime_error("caf\xc3\xa9 closed")), QStringLiteral("caf\u00e9 closed")},
        {failureOf(std::runtime_error("")), QStringLiteral("Something went wrong.")},
        {failureOf(42), QStringLiteral("Something went wrong.")},
        {std::exception_ptr(), QStringLiteral("Something went wrong.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureSentence(c.failure), c.sentence);
}

TEST(SlotGuard, AThrowingSlotIsLoggedAndItsSentenceHandedOn)
{
    quillet::test::LogCapture logs;
    QStringList shown;
    QTimer timer;
    timer.setSingleShot(true);
    int ran = 0;
    // The UI calls throwing constructors such as the token parser from slots.
    QObject::connect(&timer, &QTimer::timeout, &timer,
                     guardedSlot(
                         QStringLiteral("reading the token"),
                         [&] {
                             // Counted before the throw, so the wait below can tell that the slot
                             // ran even though it failed.
                             ++ran;
                             CoupleToken token(QStringLiteral("not a token"));
                         },
                         [&](const QString &sentence) { shown.append(sentence); }));
    // A slot's own arguments reach it.
    QObject::connect(
        &timer, &QObject::objectNameChanged, &timer,
        guardedSlot(QStringLiteral("renaming"), [&](const QString &name) { shown.append(name); }));

    timer.start(0);
    ASSERT_TRUE(quillet::test::runUntil([&] { return ran == 1; }));
    // The change signal calls its slot directly, so the new name is in `shown` without another
    // turn of the loop.
    timer.setObjectName(QStringLiteral("renamed"));
    // Fatal on purpose, since the lines below index into the list.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Not a join token")));
    EXPECT_EQ(shown[1], QStringLiteral("renamed"));
    // The exact match also shows that the renaming slot, which succeeded, logged nothing.
    EXPECT_EQ(logs.lines(),
              QStringList{QStringLiteral("com.hallowby.plimsy.app: reading the token failed: ") + shown[0]});

    // Used directly, it returns the sentence, or nothing on success.
    EXPECT_EQ(runGuarded(QStringLiteral("counting"), [] { throw std::out_of_range("too many"); }),
              std::optional<QString>(QStringLiteral("too many")));
    // Success gives no value rather than an empty sentence, so callers can test for failure
    // directly.
    EXPECT_EQ(runGuarded(QStringLiteral("counting"), [] {}), std::nullopt);
}
