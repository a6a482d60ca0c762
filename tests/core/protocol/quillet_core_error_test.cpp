/*
 * Fixes the exact sentence for each kind of error and the way errors compare and hash. The errors
 * are built through named factories, and their text is read both as a QString and through what(),
 * which must carry the same sentence in UTF-8. A rejected join token is masked in both, so its
 * secret part stays out of messages.
 */
#include "core/protocol/quillet_core_error.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace quillet;

TEST(QuilletCoreError, EverySentence)
{
    // The mask keeps the text up to the third dot and puts four bullets for the rest, whatever its
    // length. With fewer than three dots nothing can be told apart from the secret, so
    // "pl1.couple.secret" is masked whole, and an empty token gives the same four bullets.
    const std::pair<QuilletCoreError, QString> cases[] = {
        {QuilletCoreError::invalidToken(QStringLiteral("pl1.couple.a.secret")),
         QStringLiteral("Not a join token: pl1.couple.a.\u2022\u2022\u2022\u2022")},
        {QuilletCoreError::invalidToken(QStringLiteral("pl1.couple.a.secret.extra")),
         QStringLiteral("Not a join token: pl1.couple.a.\u2022\u2022\u2022\u2022")},
        {QuilletCoreError::invalidToken(QStringLiteral("pl1.couple.secret")),
         QStringLiteral("Not a join token: \u2022\u2022\u2022\u2022")},
        {QuilletCoreError::invalidToken(QStringLiteral("mysecretwithoutdots")),
         QStringLiteral("Not a join token: \u2022\u2022\u2022\u2022")},
        {QuilletCoreError::invalidToken(QString()),
         QStringLiteral("Not a join token: \u2022\u2022\u2022\u2022")},
        {QuilletCoreError::badServerResponse(503), QStringLiteral("The server answered 503.")},
        {QuilletCoreError::badServerResponse(-1), QStringLiteral("The server answered -1.")},
        {QuilletCoreError::scriptFailed(QStringLiteral("no player")),
         QStringLiteral("Could not read the music player: no player")},
        {QuilletCoreError::notConnected(), QStringLiteral("Not connected to the room.")},
        {QuilletCoreError::transportClosed(), QStringLiteral("The connection closed.")},
        {QuilletCoreError::unauthorized(),
         QStringLiteral("The room refused this computer's token; it has been replaced.")},
        {QuilletCoreError::artworkUnavailable(), QStringLiteral("No artwork found for this track.")},
    };
    for (const auto &[error, sentence] : cases) {
        SCOPED_TRACE(sentence.toStdString());
        EXPECT_EQ(error.errorDescription(), sentence);
        EXPECT_EQ(QString::fromUtf8(error.what()), sentence);
    }
}

TEST(QuilletCoreError, NothingAfterTheThirdDotIsEverShown)
{
    // Further dots do not reopen the text: the mask runs from the third dot to the end.
    const QString text = QStringLiteral("pl1.couple.a.hunter2.more.dots");
    const QuilletCoreError error = QuilletCoreError::invalidToken(text);
    EXPECT_FALSE(error.errorDescription().contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(QString::fromUtf8(error.what()).contains(QStringLiteral("hunter2")));
}

TEST(QuilletCoreError, ComparedAndHashedByCaseAndValue)
{
    EXPECT_EQ(QuilletCoreError::badServerResponse(500), QuilletCoreError::badServerResponse(500));
    EXPECT_NE(QuilletCoreError::badServerResponse(500), QuilletCoreError::badServerResponse(502));
    // The same text under two different cases must stay unequal, so comparing the value alone is
    // not enough.
    EXPECT_NE(QuilletCoreError::invalidToken(QStringLiteral("x")),
              QuilletCoreError::scriptFailed(QStringLiteral("x")));
    EXPECT_NE(QuilletCoreError::notConnected(), QuilletCoreError::transportClosed());
    EXPECT_EQ(QuilletCoreError::unauthorized(), QuilletCoreError::unauthorized());
    // The repeated 500 collapses into one entry, which needs equality and qHash to agree. Four
    // insertions therefore leave three.
    const QSet<QuilletCoreError> set{QuilletCoreError::badServerResponse(500),
                                     QuilletCoreError::badServerResponse(500),
                                     QuilletCoreError::notConnected(), QuilletCoreError::transportClosed()};
    EXPECT_EQ(set.size(), 3);
}
