/*
 * Drives the pairing client against a loopback server and checks both directions: the requests it
 * sends, and the results or PairingFailure it makes of the answers. A test may queue a special
 * answer first, then finishes the call through run(), and reads the handle with resultNow() or
 * failureOf(). The loopback pairing keeps the requests it received, so tests can also prove that
 * nothing was sent. Failure mapping, claim bodies and the offline decision are also tested
 * directly through static functions, without a request.
 */
#include "app/pairing/pairing_client.h"

#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/loopback_pairing.h"
#include "support/loopback_room.h"
#include "support/task_runner.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::LoopbackHttpServer;
using quillet::test::LoopbackPairing;
using quillet::test::LoopbackRoom;
using quillet::test::runToSeeNothingMoreComes;
using Response = LoopbackHttpServer::Response;
using Kind = PairingFailure::Kind;

namespace quillet {
// googletest finds this by the namespace of its argument, so it has to stay in quillet and not
// move into the unnamed namespace below. Without it a failed comparison would not show kind and
// status in readable form.
void PrintTo(const PairingFailure &failure, std::ostream *out)
{
    *out << "failure " << static_cast<int>(failure.kind()) << " status " << failure.status();
}
} // namespace quillet

namespace {

const QString deviceId = QStringLiteral("4f8c2a8e-1c8b-4f7e-9a51-0c7f1d2e3b4a");
const QString key16 = QStringLiteral("0123456789abcdef");

// Runs one client call to its end and hands back its handle.
template <class F> auto run(F call)
{
    // The token that runTask offers is dropped; a test that wants to cancel passes its own to the
    // client. Since the handle comes back finished, callers can use resultNow() at once.
    auto handle = quillet::test::runTask([call](CancellationToken) { return call(); });
    EXPECT_TRUE(handle.isFinished());
    return handle;
}

// Turns the exception that resultNow() throws into a value, so a failure can be compared with
// EXPECT_EQ. No value means the call succeeded. Exceptions of another type pass through and fail
// the test.
template <class Handle> std::optional<PairingFailure> failureOf(const Handle &handle)
{
    try {
        handle.resultNow();
    } catch (const PairingFailure &failure) {
        return failure;
    }
    return std::nullopt;
}

// A body that is empty or not a JSON object comes out as an empty object, not as an error, because
// that is what QJsonDocument gives for it.
QJsonObject bodyOf(const LoopbackHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

class PairingClientTest : public ::testing::Test {
protected:
    // The assertion is fatal, so a room that fails to start ends the test before its body runs.
    void SetUp() override { ASSERT_TRUE(room.start()); }

    // Builds a new client for each call, and that temporary is gone once the calling lambda
    // returns, possibly before the answer arrives. An operation therefore can't count on its
    // client object outliving the wait.
    PairingClient client() { return PairingClient(room.serverUrl(), deviceId, network); }

    // Must stay above pairing, which is constructed from it; members are built in the order they
    // are declared.
    LoopbackRoom room;
    LoopbackPairing pairing{room};
    QNetworkAccessManager network;
};

} // namespace

// Every operation as it goes over the wire, in one pairing story: start a
// board, mint links and codes, name, claim by link and by code, release, leave.
TEST_F(PairingClientTest, EveryRequestCarriesItsMethodPathHeadersAndBody)
{
    // The calls from here to leave() run in the same order as the rows of the expected table.
    // Adding, dropping or moving one means changing the table too.
    const auto created = run([this] { return client().createCouple(QStringLiteral("Ana")); }).resultNow();
    const QString token = created.token;
    const QString couple = created.coupleId;
    // The creator's token names the couple and seat a, so the partner who joins below gets seat b.
    EXPECT_TRUE(created.token.startsWith("pl1." + couple + ".a."));
    EXPECT_FALSE(created.invite.id.isEmpty());

    const auto link = run([&] { return client().mintLink(couple, token, {}); }).resultNow();
    run([&] { return client().resetLinks(couple, token); }).resultNow();
    // Minted after the reset, and the one claimed below; its id has to differ from that of the
    // first link.
    const auto fresh =
        run([&] { return client().mintLink(couple, token, QStringLiteral("Ana")); }).resultNow();
    const auto code =
        run([&] { return client().createCode(couple, token, QStringLiteral("Ana")); }).resultNow();
    // No invite is waiting, which is an ordinary empty result and not a failure.
    EXPECT_EQ(run([this] { return client().handoff(); }).resultNow(), std::nullopt);
    const auto byLink =
        run([&] {
            return client().claimInvite(fresh.id, std::nullopt, QStringLiteral("Ben"), std::nullopt);
        }).resultNow();
    // The code is typed with a blank in the middle, as in "123 456", while the table expects the
    // plain digits in the path. The token from the link claim goes along, and since this device
    // has joined already the status is "already".
    const auto byCode = run([&] {
                            return client().claimCode(code.code.left(3) + " " + code.code.mid(3),
                                                      byLink.token, {}, PartnerID::b);
                        }).resultNow();
    // An empty name is still sent here as "name": "", whereas mintLink and the claims leave the
    // key out when the name is empty.
    run([&] { return client().setName({}, couple, token); }).resultNow();
    run([&] { return client().releasePartner(couple, token); }).resultNow();
    run([&] { return client().leave(couple, token); }).resultNow();

    EXPECT_EQ(byLink.slot, PartnerID::b);
    EXPECT_EQ(byLink.status, PairingJoined::Status::joined);
    EXPECT_EQ(byLink.partnerName, QStringLiteral("Ana"));
    EXPECT_EQ(byCode.status, PairingJoined::Status::already);
    EXPECT_NE(link.id, fresh.id);

    const QString bearer = "Bearer " + token;
    const QJsonObject nameAna{{"name", "Ana"}};
    // One request as it should arrive. An empty authorization means that no bearer may be sent, as
    // for createCouple, handoff and a first claim without a token.
    struct Expected {
        QByteArray method;
        QByteArray target;
        QByteArray authorization;
        std::optional<QJsonObject> body; // none: no body at all
    };
    const Expected expected[] = {
        {"POST", "/couples", {}, QJsonObject{{"deviceId", deviceId}, {"name", "Ana"}}},
        {"POST", "/couples/" + couple.toUtf8() + "/links", bearer.toUtf8(), QJsonObject{}},
        {"DELETE", "/couples/" + couple.toUtf8() + "/links", bearer.toUtf8(), std::nullopt},
        {"POST", "/couples/" + couple.toUtf8() + "/links", bearer.toUtf8(), nameAna},
        {"POST", "/couples/" + couple.toUtf8() + "/codes", bearer.toUtf8(), nameAna},
        {"POST", "/handoff", {}, std::nullopt},
        {"POST",
         "/invites/" + fresh.id.toUtf8() + "/claim",
         {},
         QJsonObject{{"v", 2}, {"deviceId", deviceId}, {"name", "Ben"}}},
        {"POST", "/codes/" + code.code.toUtf8() + "/claim", "Bearer " + byLink.token.toUtf8(),
         QJsonObject{{"v", 2}, {"deviceId", deviceId}, {"as", "b"}}},
        {"PUT", "/couples/" + couple.toUtf8() + "/names/self", bearer.toUtf8(), QJsonObject{{"name", ""}}},
        {"DELETE", "/couples/" + couple.toUtf8() + "/partner", bearer.toUtf8(), std::nullopt},
        {"DELETE", "/couples/" + couple.toUtf8() + "/devices/self", bearer.toUtf8(), std::nullopt},
    };
    const auto &requests = pairing.requests();
    // Fatal, because the loop uses one index for both lists and would run past the end of the
    // table if extra requests had arrived.
    ASSERT_EQ(requests.size(), std::size(expected));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const auto &request = requests[i];
        const Expected &want = expected[i];
        SCOPED_TRACE(want.target.toStdString());
        EXPECT_EQ(request.method, want.method);
        EXPECT_EQ(request.target, want.target);
        EXPECT_EQ(request.header("x-plm-client"), QByteArray("mac/1.0"));
        // Expected on the requests without a body as well, such as the DELETEs and the handoff.
        EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
        EXPECT_EQ(request.header("authorization"), want.authorization);
        // Rows without a body look at the raw bytes, since bodyOf() would turn an empty body into
        // {} and hide the difference.
        if (want.body)
            EXPECT_EQ(bodyOf(request), *want.body) << request.body.toStdString();
        else
            EXPECT_TRUE(request.body.isEmpty()) << request.body.toStdString();
    }
}

TEST_F(PairingClientTest, ClientHeaderAndClaimBody)
{
    // An empty version falls back to 1.0, which is the value the wire test above sees.
    EXPECT_EQ(PairingClient::clientHeader(QString()), QStringLiteral("mac/1.0"));
    EXPECT_EQ(PairingClient::clientHeader(QStringLiteral("2.3.1")), QStringLiteral("mac/2.3.1"));
    // Optional keys are left out altogether, not sent as null or as empty text. A name that is
    // given goes in untouched, with its outer blanks.
    EXPECT_EQ(PairingClient::joinBody(deviceId, {}, std::nullopt),
              (QJsonObject{{"v", 2}, {"deviceId", deviceId}}));
    EXPECT_EQ(PairingClient::joinBody(deviceId, QStringLiteral(" x "), PartnerID::a),
              (QJsonObject{{"v", 2}, {"deviceId", deviceId}, {"name", " x "}, {"as", "a"}}));
}

// Every error answer to its failure, and every failure to its sentence.
TEST_F(PairingClientTest, ErrorAnswersMapToFailuresAndSentences)
{
    const PairingFailure linkNotFound(Kind::linkNotFound);
    const PairingFailure codeNotFound(Kind::codeNotFound);
    const PairingFailure coupleNotFound = PairingFailure::server(404);
    // A well-formed id, because claimInvite refuses a bad one before sending and the queued answer
    // would never be reached.
    const QString invited = "for-us~" + key16;
    struct Case {
        int status;
        QByteArray body;
        Kind kind;
        int failureStatus; // of a server failure
        QString sentence;
    };
    const QString tryAgain = "the board didn't answer just then. try again in a moment?";
    const QString replaced = "that link was replaced \u2014 ask them for the new one \U0001F48C";
    // A known code picks the kind, and it has to be a string in exact case: "Rate_Limited" and 7
    // both fall back to a server failure with the HTTP status. The same happens to choose_person
    // when names is not an object. "unavailable" depends on the status too: with 503 it is
    // reported as 502, with 500 it stays 500.
    const Case cases[] = {
        {409, R"({"code":"choose_person","names":{"a":"Ana"}})", Kind::choosePerson, 0,
         "which of you is this computer?"},
        {500, "oops", Kind::server, 500, tryAgain},
        {410, R"({"code":"invite_used","message":"gone"})", Kind::linkUsed, 0,
         "that invite was single-use and it's been used \u2014 ask them for our link \U0001F48C"},
        {410, R"({"code":"invite_expired"})", Kind::linkExpired, 0, replaced},
        {404, R"({"code":"invite_not_found"})", Kind::linkNotFound, 0, replaced},
        {410, R"({"code":"code_used"})", Kind::codeUsed, 0,
         "that code's been used \u2014 ask them for a fresh one \U0001F48C"},
        {410, R"({"code":"code_expired"})", Kind::codeExpired, 0,
         "that code timed out \u2014 ask them for a fresh one \U0001F48C"},
        {404, R"({"code":"code_not_found"})", Kind::codeNotFound, 0,
         "those digits don't match a board. check them with them?"},
        {429, R"({"code":"rate_limited"})", Kind::rateLimited, 0,
         "a few too many wrong codes just now. give it a little while?"},
        {409, R"({"code":"too_many_macs"})", Kind::tooManyMacs, 0,
         "that's six computers for one of you already. disconnect one (on its page about the two of you), "
         "then "
         "try again."},
        {503, R"({"code":"unavailable"})", Kind::server, 502, tryAgain},
        {500, R"({"code":"unavailable"})", Kind::server, 500, tryAgain},
        {429, R"({"code":"Rate_Limited"})", Kind::server, 429, tryAgain},
        {400, R"({"code":"bad_request"})", Kind::server, 400, tryAgain},
        {400, R"({"code":7})", Kind::server, 400, tryAgain},
        {409, R"({"code":"choose_person","names":"Ana"})", Kind::server, 409, tryAgain},
        {400, "", Kind::server, 400, tryAgain},
        {301, "", Kind::server, 301, tryAgain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // Queued before the call, since it replaces the reply to the next request on that path.
        // Each round uses up its own answer.
        pairing.answerNext("/claim", Response::json(c.body, c.status));
        const auto failure =
            failureOf(run([&] { return client().claimInvite(invited, std::nullopt, {}, std::nullopt); }));
        // Fatal, because the checks below dereference the failure.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
        EXPECT_EQ(failure->status(), c.failureStatus);
        EXPECT_EQ(failure->errorDescription(), c.sentence);
    }
    EXPECT_EQ(PairingFailure(Kind::offline).errorDescription(),
              QStringLiteral("couldn't reach the board. it'll work once you're online."));
    EXPECT_EQ(PairingFailure(Kind::unreachable).errorDescription(),
              QStringLiteral("you're online, but the board isn't answering. try again in a little while?"));

    // "not_found" is the caller's own not-found failure; a 404 page is not.
    const QByteArray notFound = R"({"code":"not_found"})";
    // The third argument is what "not_found" stands for in the calling operation, so the same
    // answer becomes a lost link for one caller and a wrong code for another. The HTML page has no
    // code to read and ends as server(404), even though a link failure was offered.
    EXPECT_EQ(PairingClient::failure(404, notFound, linkNotFound), linkNotFound);
    EXPECT_EQ(PairingClient::failure(404, notFound, codeNotFound), codeNotFound);
    EXPECT_EQ(PairingClient::failure(404, notFound, coupleNotFound), PairingFailure::server(404));
    EXPECT_EQ(PairingClient::failure(404, "<html>no</html>", linkNotFound), PairingFailure::server(404));
}

TEST_F(PairingClientTest, ChoosePersonKeepsOnlyNamedSeatsAndSuggestsBUnlessToldA)
{
    // The 404 passed as fallback plays no part here, since a choose_person answer is recognised by
    // its own code.
    const auto people = [](const QByteArray &body) {
        return PairingClient::failure(409, body, PairingFailure::server(404)).people();
    };
    // Seat "c" is dropped and "a" stays. With no suggestion in the answer, b is the default; an
    // uppercase "A" in the last case counts as no suggestion too. That case also shows that names
    // may be missing, though not of the wrong type.
    const PairingPeople onlyA{{{PartnerID::a, "Ana"}}, PartnerID::b};
    EXPECT_EQ(people(R"({"code":"choose_person","names":{"a":"Ana","c":"Cy"}})"), onlyA);
    EXPECT_EQ(people(R"({"code":"choose_person","names":{"a":"Ana","b":"Ben"},"suggested":"a"})"),
              (PairingPeople{{{PartnerID::a, "Ana"}, {PartnerID::b, "Ben"}}, PartnerID::a}));
    EXPECT_EQ(people(R"({"code":"choose_person","suggested":"A"})"), (PairingPeople{{}, PartnerID::b}));
}

// A 2xx answer that is not the record: the operation fails as server(status)
// with the log line, never with half a record.
TEST_F(PairingClientTest, MalformedSuccessAnswersFailAsServer)
{
    // Has to exist before the requests run, or their log lines would be missed.
    quillet::test::LogCapture log;
    const QString couple = QStringLiteral("c1");
    const QString token = QStringLiteral("pl1.c1.a.s3cret");
    const QString invited = "for-us~" + key16;
    const auto claim = [&] { return client().claimInvite(invited, std::nullopt, {}, std::nullopt); };
    // The number beside each answer is the status the failure must carry. The bodies fail in turn
    // on a missing status, an unknown seat, an unknown status word, a number for the token, an
    // array instead of an object, text that is not JSON, and no body at all.
    const std::pair<Response, int> joinedCases[] = {
        {Response::json(R"({"token":"t","coupleId":"c","partnerName":"","slot":"b"})"), 200},
        {Response::json(R"({"token":"t","coupleId":"c","partnerName":"","slot":"c","status":"joined"})"),
         200},
        {Response::json(R"({"token":"t","coupleId":"c","partnerName":"","slot":"b","status":"welcome"})",
                        201),
         201},
        {Response::json(R"({"token":1,"coupleId":"c","partnerName":"","slot":"b","status":"joined"})"), 200},
        {Response::json("[1,2]"), 200},
        {Response::json("<html>", 200), 200},
        {Response::withStatus(204), 204},
    };
    for (const auto &[response, status] : joinedCases) {
        pairing.answerNext("/claim", response);
        EXPECT_EQ(failureOf(run(claim)), PairingFailure::server(status)) << response.body.toStdString();
    }
    EXPECT_TRUE(log.contains("com.hallowby.plimsy.pairing: pairing response did not decode: "));

    // Acknowledged: any well-formed JSON, but not an empty body.
    const auto reset = [&] { return client().resetLinks(couple, token); };
    // The content is not looked at, so a bare true or a list with blanks around it will do. It
    // must still parse as one complete value: "1, 2" and "{" fail in the next loop.
    for (const QByteArray &body : {QByteArray("{}"), QByteArray("true"), QByteArray(" [1] ")}) {
        pairing.answerNext("/links", Response::json(body));
        EXPECT_EQ(failureOf(run(reset)), std::nullopt) << body.toStdString();
    }
    for (const QByteArray &body : {QByteArray(""), QByteArray("1, 2"), QByteArray("{")}) {
        pairing.answerNext("/links", Response::json(body, 200));
        EXPECT_EQ(failureOf(run(reset)), PairingFailure::server(200)) << body.toStdString();
    }
    // A 204 has no body, so even this success status ends as a failure for an operation that
    // expects an acknowledgement.
    pairing.answerNext("/devices/self", Response::withStatus(204));
    EXPECT_EQ(failureOf(run([&] { return client().leave(couple, token); })), PairingFailure::server(204));

    // Records with a missing or mistyped nested key.
    pairing.answerNext("/couples",
                       Response::json(R"({"coupleId":"c","token":"t","invite":{"id":"x","url":"u"}})"));
    // The nested invite has just an id and a url, and the call fails with the 200 it came with.
    EXPECT_EQ(failureOf(run([this] { return client().createCouple({}); })), PairingFailure::server(200));
    // Here expiresAt is present but is text where a number is needed.
    pairing.answerNext("/links", Response::json(R"({"link":{"id":"x","url":"u","expiresAt":"soon"}})"));
    EXPECT_EQ(failureOf(run([&] { return client().mintLink(couple, token, {}); })),
              PairingFailure::server(200));
    // A null slot is no seat, so the code is not handed out even though its digits are fine.
    pairing.answerNext("/codes", Response::json(R"({"code":"123456","expiresAt":1,"slot":null})"));
    EXPECT_EQ(failureOf(run([&] { return client().createCode(couple, token, {}); })),
              PairingFailure::server(200));
}

// No answer says "offline" only when it may be so: a refusal or a dropped
// connection comes from the server's side of a working network, and the
// system's word decides the rest.
TEST(PairingFailureNoAnswer, OfflineOnlyWhenTheNetworkMayBeDown)
{
    using Error = QNetworkReply::NetworkError;
    struct Case {
        Error error;
        NetworkReach reach;
        Kind kind;
    };
    // Refused, closed, TLS and content errors are unreachable whatever the reach says; even
    // "offline" does not change a refused connection. For lookup, timeout, cancel and session
    // errors the reach decides: online gives unreachable, and the rows with offline or unknown
    // give offline.
    const Case cases[] = {
        {Error::ConnectionRefusedError, NetworkReach::unknown, Kind::unreachable},
        {Error::ConnectionRefusedError, NetworkReach::offline, Kind::unreachable},
        {Error::RemoteHostClosedError, NetworkReach::unknown, Kind::unreachable},
        {Error::SslHandshakeFailedError, NetworkReach::unknown, Kind::unreachable},
        {Error::UnknownContentError, NetworkReach::unknown, Kind::unreachable},
        {Error::HostNotFoundError, NetworkReach::online, Kind::unreachable},
        {Error::HostNotFoundError, NetworkReach::offline, Kind::offline},
        {Error::HostNotFoundError, NetworkReach::unknown, Kind::offline},
        {Error::TimeoutError, NetworkReach::online, Kind::unreachable},
        {Error::TimeoutError, NetworkReach::offline, Kind::offline},
        {Error::OperationCanceledError, NetworkReach::online, Kind::unreachable},
        {Error::NetworkSessionFailedError, NetworkReach::unknown, Kind::offline},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PairingFailure::noAnswer(c.error, c.reach), c.kind) << int(c.error) << " " << int(c.reach);
}

TEST_F(PairingClientTest, NoAnswerIsOfflineAndHandoffAnswersNothing)
{
    quillet::test::LogCapture log;
    // A port nobody listens on.
    QTcpServer probe;
    // Listening without a port number lets the system choose a free one. The number has to be read
    // before close(), after which the server no longer reports it and connections to it are
    // refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    // Built by hand because client() always points at the running room.
    const PairingClient nowhere(refused, deviceId, network);
    // Refused: the network works and the board's server is not there.
    EXPECT_EQ(failureOf(run([&] { return nowhere.createCouple({}); })), PairingFailure(Kind::unreachable));
    // Same dead port, but handoff reports it as nothing waiting instead of throwing.
    EXPECT_EQ(run([&] { return nowhere.handoff(); }).resultNow(), std::nullopt);
    EXPECT_TRUE(log.contains("com.hallowby.plimsy.pairing: pairing request failed: "));

    // Cancelling the wait aborts the request: offline as well.
    pairing.answerNext("/couples", Response::never());
    // This token goes to createCouple itself, while the one from spawn is ignored. The call is
    // spawned and not passed to run(), because run() waits for the end and this answer never
    // comes.
    CancellationSource cancel;
    auto handle = spawn([&](CancellationToken) { return client().createCouple({}, cancel.token()); });
    // Waits until the server has the request, so that the cancel hits one in flight and not one
    // still to be sent. The earlier calls went to the dead port and don't count here.
    ASSERT_TRUE(quillet::test::runUntil([&] { return pairing.requests("/couples").size() == 1; }));
    cancel.cancel();
    ASSERT_TRUE(quillet::test::runUntil([&] { return handle.isFinished(); }));
    // The expected kind is worked out from the current reach, because the machine running the test
    // may be online or not: online gives unreachable, otherwise offline.
    EXPECT_EQ(failureOf(handle),
              PairingFailure(PairingFailure::noAnswer(QNetworkReply::OperationCanceledError,
                                                      NetworkReaches::current())));

    // Handoff: an id when one waits, nothing for any failure.
    pairing.setHandoffInvite("for-us~" + key16);
    // resultNow() is used directly in these handoff checks, so a failure that was thrown and not
    // swallowed would break the test.
    EXPECT_EQ(run([this] { return client().handoff(); }).resultNow(), "for-us~" + key16);
    pairing.answerNext("/handoff", Response::json(R"({"inviteId":5})"));
    EXPECT_EQ(run([this] { return client().handoff(); }).resultNow(), std::nullopt);
    pairing.answerNext("/handoff", Response::withStatus(500));
    EXPECT_EQ(run([this] { return client().handoff(); }).resultNow(), std::nullopt);
}

// No outside text can steer the bearer to another path of the server: an
// invite id outside the grammar is refused before anything is sent, and codes
// and ids travel as single percent-encoded segments.
TEST_F(PairingClientTest, ClaimsStayOnTheirOwnPath)
{
    const QString token = QStringLiteral("pl1.c1.a.s3cret");
    // The third id begins with a proper key and then walks up the path, so matching just the start
    // would let it through. The last holds ? and #, which would begin a query and a fragment if
    // put into a URL raw.
    for (const QString &id :
         {QStringLiteral(".."), QStringLiteral("../couples/c1/partner"),
          QStringLiteral("x~0123456789abcdef/../../partner"), QStringLiteral("a~b?c#d")}) {
        EXPECT_EQ(failureOf(run([&] { return client().claimInvite(id, token, {}, std::nullopt); })),
                  PairingFailure(Kind::linkNotFound))
            << id.toStdString();
    }
    // Checked after the loop, so it covers the four ids together: none of them reached the server,
    // and neither did the token.
    EXPECT_TRUE(pairing.requests().isEmpty());

    pairing.answerNext("/claim", Response::withStatus(404));
    // The slash is dropped along with other non-digits, leaving six Arabic-Indic digits. Each is
    // two bytes in UTF-8, so the first becomes %D9%A1 in the path. The result is ignored, since
    // just the target matters here.
    run([&] { return client().claimCode(QStringLiteral("١٢٣/٤٥٦"), token, {}, std::nullopt); });
    // Fatal, so that the first request is read only if there is one.
    ASSERT_EQ(pairing.requests().size(), 1);
    EXPECT_EQ(pairing.requests()[0].target, QByteArray("/codes/%D9%A1%D9%A2%D9%A3%D9%A4%D9%A5%D9%A6/claim"));
}

// A redirect to another server is not followed: the bearer stays home.
TEST_F(PairingClientTest, ARedirectElsewhereIsAServerFailure)
{
    LoopbackHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    // A 307 asks for the same method and body to be repeated at the new address, so following it
    // would post the request to the second server.
    pairing.answerNext("/links", Response::redirect(307, elsewhere.url("/steal")));
    const auto minted = run([this] { return client().mintLink("c1", "pl1.c1.a.s3cret", {}); });
    EXPECT_EQ(failureOf(minted), PairingFailure::server(307));
    // A request that must not happen can't be waited for, so the event loop gets a short while in
    // which a stray one could arrive. Reading the count at once could pass too early.
    runToSeeNothingMoreComes(20);
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST(PairingClientPaths, ServerUrlWithAPathKeepsItInFront)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    // An empty object is enough for setName, which wants nothing more than well-formed JSON in
    // reply.
    server.setFallback([](const LoopbackHttpServer::Request &) { return Response::json("{}"); });
    QNetworkAccessManager network;
    // With or without the final slash the joined path must be the same, with one slash at the seam
    // and "/api/v2" not lost.
    for (const QString &base : {QStringLiteral("/api/v2/"), QStringLiteral("/api/v2")}) {
        const PairingClient client(server.url(base), deviceId, network);
        quillet::test::runTask(
            [&](CancellationToken) { return client.setName(QStringLiteral("x"), "c1", "t"); });
    }
    // Both rounds use the same server, so its list holds one request for each base, and the loop
    // below expects the same target from both.
    ASSERT_EQ(server.requests().size(), 2);
    for (const auto &request : server.requests())
        EXPECT_EQ(request.target, QByteArray("/api/v2/couples/c1/names/self"));
}
