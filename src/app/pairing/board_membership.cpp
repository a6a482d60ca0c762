/*
 * Brings this computer onto a board, shares the board with the other person and takes the computer
 * off again. Links from outside pass through joinFromOutside, which may ask for confirmation, then
 * join, adopt and pair; startOurBoard goes to pair directly. pair gives the token to the model
 * first, and keepToken stores it in the keyring in the background, trying again as needed. The
 * object can be gone when a request returns, so the coroutines test a QPointer before they touch
 * members again. Views follow along through setters that emit only when a value changes.
 */
#include "board_membership.h"

#include "app/model/app_model.h"
#include "app/support/device_identity.h"
#include "app/support/local_board.h"
#include "app/support/user_defaults.h"
#include "core/outbox/reconnect_backoff.h"
#include "core/protocol/couple_token.h"
#include "core/support/logging.h"
#include "core/support/unicode_text.h"
#include "core/support/with_timeout.h"
#include "invite_link.h"

#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QUrlQuery>

namespace quillet {

namespace {

QSet<QUuid> idsOf(const Board &board)
{
    QSet<QUuid> ids;
    for (const BoardItem &item : board.items)
        ids.insert(item.id);
    return ids;
}

// Stores a model field and tells its observers when the value changed, as
// the model's own setters do.
template <class T> void storeIn(AppModel &model, T &field, T value, void (AppModel::*changed)())
{
    // An equal value emits nothing, so callers can store the same state repeatedly without waking
    // observers.
    if (field == value)
        return;
    field = std::move(value);
    // The field is written before the signal, so an observer that reads the model back finds the
    // new value.
    emit(model.*changed)();
}

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// The host of a deep link: its own, else the first path component after the
// leading "/" ("plimsy:/join-invite?i=…" has no host).
QString deepLinkHost(const QUrl &url)
{
    if (!url.host().isEmpty())
        return url.host();
    const QString path = url.path();
    // A path without the leading slash gives an empty host, which handleDeepLink matches to no
    // action.
    if (!path.startsWith(u'/'))
        return {};
    // For "/join-invite" this yields "join-invite"; for a bare "/" the list is empty and value(0)
    // gives an empty string.
    const QStringList components = path.mid(1).split(u'/', Qt::SkipEmptyParts);
    return components.value(0);
}

} // namespace

BoardMembership::BoardMembership(AppModel &model, ProductSite site)
    : QObject(&model), m_model(model), m_site(std::move(site))
{
    // The seams through which the model's own flows reach pairing: the
    // first-run handoff's quiet join, the name upload and the arrival banner.
    AppEnvironment &env = m_model.m_env;
    // The lambdas below are stored in the model's environment and may be called when this object
    // no longer exists, so they hold a QPointer and not this.
    const QPointer<BoardMembership> self(this);
    // Only an empty seam is filled; a function already placed in the environment stays in charge.
    // The same holds for the two below.
    if (!env.joinInvite) {
        env.joinInvite = [self](QString inviteId) -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            // Quiet and without a seat, this join shows no working phase. A false result covers a
            // failed join as well as one that stopped to ask which person this computer is.
            auto joining = self->join(JoinDoor::link(std::move(inviteId)), std::nullopt, true);
            co_return co_await std::move(joining);
        };
    }
    if (!env.sayMyName) {
        env.sayMyName = [self](QString name) {
            if (self)
                self->sayMyName(name);
        };
    }
    if (!env.partnerArrived) {
        env.partnerArrived = [self] {
            if (self)
                self->partnerArrived();
        };
    }
}

BoardMembership::~BoardMembership()
{
    // Tasks still asleep or waiting are told to stop; one that wakes all the same finds its
    // cancellation token set or its QPointer null.
    m_nameTask.cancel();
    m_keepTokenTask.cancel();
    for (const auto &task : m_background)
        task.cancel();
}

PairingClient BoardMembership::client() const
{
    QNetworkAccessManager *network = m_model.m_env.network;
    if (!network) {
        // The fallback manager is created on first use, hence the const_cast. It lives in a member
        // because a QNetworkAccessManager cannot be copied, and the returned client needs it for
        // as long as its requests run.
        auto &own = const_cast<BoardMembership *>(this)->m_ownNetwork;
        if (!own)
            own = std::make_unique<QNetworkAccessManager>();
        network = own.get();
    }
    return PairingClient(m_model.serverURL(), DeviceIdentity::id(*m_model.m_env.defaults), *network);
}

Date BoardMembership::now() const
{
    return m_model.m_env.clock->now();
}

QString BoardMembership::warmMessage(const std::exception &error)
{
    // A PairingFailure brings its own sentence for the person; other errors get the general one,
    // and their details go to the log only.
    if (const auto *failure = dynamic_cast<const PairingFailure *>(&error))
        return failure->errorDescription();
    return QStringLiteral("that didn't work just then. try again in a moment?");
}

// ---- state ----------------------------------------------------------------

void BoardMembership::setPairing(PairingPhase phase)
{
    if (m_pairing == phase)
        return;
    m_pairing = std::move(phase);
    emit pairingChanged();
}

void BoardMembership::setArrival(std::optional<Arrival> arrival)
{
    if (m_arrival == arrival)
        return;
    m_arrival = std::move(arrival);
    emit arrivalChanged();
}

void BoardMembership::setShareCode(std::optional<PairingShareCode> code)
{
    if (m_shareCode == code)
        return;
    m_shareCode = std::move(code);
    emit shareCodeChanged();
}

void BoardMembership::setMintingCode(bool minting)
{
    if (m_isMintingCode == minting)
        return;
    m_isMintingCode = minting;
    emit isMintingCodeChanged();
}

// ---- joining --------------------------------------------------------------

QCoro::Task<bool> BoardMembership::join(JoinDoor door, std::optional<PartnerID> seat, bool quietly)
{
    // Claims a seat through a code or an invite link and adopts the result. It returns true only
    // once the board has been adopted; otherwise the pairing phase says why: failed, or choosing
    // when a seat must be named first. Both checks below run before any request is made.
    const QPointer<BoardMembership> self(this);
    if (door.kind == JoinDoor::Kind::code &&
        UnicodeText::characterCount(PairingClient::normalizeCode(door.text)) != 6) {
        // The length is judged on the normalized code, while the text goes to the client as it
        // came in.
        setPairing(PairingPhase::failed(QStringLiteral("a code is six digits.")));
        co_return false;
    }
    // An id from outside text that is not an invite id is never sent: it
    // could name another path of the server.
    if (door.kind == JoinDoor::Kind::link && !InviteLink::isValidInviteId(door.text)) {
        const PairingFailure notFound(PairingFailure::Kind::linkNotFound);
        setPairing(PairingPhase::failed(notFound.errorDescription()));
        qCCritical(lcApp).noquote() << QStringLiteral("join failed: %1").arg(notFound.description());
        co_return false;
    }
    // Only a quiet join without a seat hides its progress. A join that names a seat shows the
    // working phase even when called quietly.
    if (!(quietly && !seat))
        setPairing(PairingPhase::working());

    // A computer that already has a board sends its present token along with the claim.
    const std::optional<QString> bearer =
        m_model.token() ? std::optional(m_model.token()->raw()) : std::nullopt;
    const QString name = m_model.myDisplayName();
    // The handlers only record what went wrong. The phase is set after the check of self below,
    // because the object may have gone while the request was out.
    std::optional<PairingFailure> refused;
    std::optional<QString> otherError; // the error's description
    QString otherSentence;
    try {
        const PairingClient pairing = client();
        auto claiming = door.kind == JoinDoor::Kind::link ? pairing.claimInvite(door.text, bearer, name, seat)
                                                          : pairing.claimCode(door.text, bearer, name, seat);
        const PairingJoined joined = co_await std::move(claiming);
        if (!self)
            co_return false;
        // Whether there was a token is read here, before adopt runs, because pair gives the model
        // one and the answer would then be true every time.
        auto adopting = adopt(joined, m_model.token().has_value());
        co_await std::move(adopting);
        if (!self)
            co_return false;
        // With the status already, the kept link stays as it is; any other status makes the link
        // just used the kept one.
        if (door.kind == JoinDoor::Kind::link && joined.status != PairingJoined::Status::already)
            rememberLink(door.text, joined.coupleId);
        setPairing(PairingPhase::idle());
        qCInfo(lcApp).noquote() << QStringLiteral("joined: %1").arg(toString(joined.status));
        co_return true;
    } catch (const PairingFailure &failure) {
        refused = failure;
    } catch (const std::exception &error) {
        otherError = describe(error);
        otherSentence = warmMessage(error);
    }
    if (!self)
        co_return false;
    if (refused && refused->kind() == PairingFailure::Kind::choosePerson) {
        // The phase carries the door along, so the same claim can be made again with the chosen
        // seat.
        setPairing(PairingPhase::choosing(refused->people(), door));
        qCInfo(lcApp).noquote() << QStringLiteral("both people are here; asking which one this computer is");
    } else if (refused) {
        setPairing(PairingPhase::failed(refused->errorDescription()));
        qCCritical(lcApp).noquote() << QStringLiteral("join failed: %1").arg(refused->description());
    } else {
        setPairing(PairingPhase::failed(otherSentence));
        qCCritical(lcApp).noquote() << QStringLiteral("join failed: %1").arg(otherError.value_or(QString()));
    }
    co_return false;
}

QCoro::Task<> BoardMembership::adopt(PairingJoined joined, bool wasPaired)
{
    // Turns the server's answer into local state: the session if it is new, the partner's name,
    // the arrival banner and, for a first board, the welcome step.
    const QPointer<BoardMembership> self(this);
    const auto &token = m_model.token();
    // Pairing is skipped only when the server says already and the token is the one in use. With
    // already but a different token, the session is still replaced.
    if (joined.status != PairingJoined::Status::already || !token || token->raw() != joined.token) {
        auto pairing = pair(joined.token);
        co_await std::move(pairing);
        if (!self)
            co_return;
    }
    // An empty or blank name leaves the remembered one in place; the banner below gets the name as
    // the server sent it.
    const QString partnerName = UnicodeText::trimmed(joined.partnerName);
    if (!partnerName.isEmpty())
        m_model.rememberPartnerName(partnerName);
    storeIn(m_model, m_model.m_connectionRejected, false, &AppModel::connectionRejectedChanged);
    setArrival(Arrival{joined.partnerName, joined.status, now()});
    // The welcome step is for a computer that had no board and has just joined. It does not
    // interrupt an onboarding step already on show.
    if (!wasPaired && joined.status == PairingJoined::Status::joined && !m_model.onboarding())
        m_model.setOnboarding(AppModel::OnboardingStep::welcome);
    clearArrivalSoon();
}

QCoro::Task<> BoardMembership::pair(QString tokenText)
{
    // Makes the given token this computer's session. Callers that join through the server come
    // here after their claim, while a token link comes here directly once confirmed.
    const CoupleToken token(tokenText);
    // Compared before adoptSession replaces the model's token. A new token for the same couple
    // keeps the board, the draft and the names.
    const bool sameCouple = m_model.token() && m_model.token()->coupleId() == token.coupleId();
    // The server has given this computer its seat: it takes the token at once
    // and connects with it, whatever the keyring does, so a locked keyring
    // leaves nothing half-joined. The keyring stores it when it can.
    m_model.m_env.defaults->setString(DefaultsKey::pairedCoupleId, token.coupleId());
    // This has to come before adoptSession, which fills in names and faces that the reset would
    // wipe. It also runs when there was no token, since sameCouple is false then.
    if (!sameCouple)
        forgetPreviousBoard();
    storeIn(m_model, m_model.m_connectionRejected, false, &AppModel::connectionRejectedChanged);
    storeIn(m_model, m_model.m_keychainLocked, false, &AppModel::keychainLockedChanged);
    // Token, seat, names and faces at once; the couple's snapshot and the
    // room connection once the snapshot is read.
    auto adopting = m_model.adoptSession(token);
    // Started before the await, so that storing the token does not wait for the snapshot. The
    // token must be in the model by the time a write finishes, because keepToken gives up when the
    // two differ.
    keepToken(token.raw());
    co_await adopting;
}

void BoardMembership::keepToken(QString raw)
{
    // One storing loop at a time: a newer token ends the attempts for the older one.
    m_keepTokenTask.cancel();
    m_keepTokenTask = spawn([self = QPointer<BoardMembership>(this), raw, keychain = m_model.m_env.keychain,
                             sleeper = m_model.m_env.sleeper](CancellationToken token) -> QCoro::Task<> {
        // The pauses between attempts start at keyringRetryFirstSeconds and are bounded by
        // keyringRetryLongestSeconds. The loop has no limit on attempts; it ends on success, on
        // cancellation or when the token is no longer the model's.
        ReconnectBackoff backoff(keyringRetryFirstSeconds, 2, keyringRetryLongestSeconds);
        for (;;) {
            // A locked keyring may sit on a write (an unlock prompt nobody
            // answers): after a few seconds the person is told all the same.
            TaskHandle<> patience = spawn([self, sleeper](CancellationToken waiting) -> QCoro::Task<> {
                try {
                    co_await sleeper->sleep(keyringPatienceSeconds, waiting);
                } catch (const CancellationError &) {
                    co_return;
                }
                // Checked again after the sleep, so that a timer cancelled in the meantime does
                // not raise the flag for a token already stored.
                if (self && !waiting.isCancelled())
                    self->setTokenOnlyInMemory(true);
            });
            // The error is carried out of the handler because C++ allows no co_await inside a
            // catch block, and the pause before the next attempt needs one.
            std::optional<QString> failure;
            try {
                auto saving = keychain->saveToken(raw);
                co_await std::move(saving);
            } catch (const std::exception &error) {
                failure = describe(error);
            }
            // The timer is stopped before the result is looked at; left running, it could report
            // the token as unsaved after a successful write.
            patience.cancel();
            // The write may have taken long enough for the person to leave or change boards.
            // Comparing the raw token keeps an outdated loop from changing the flag that now
            // belongs to another token.
            if (!self || token.isCancelled() || !self->m_model.token() || self->m_model.token()->raw() != raw)
                co_return;
            if (!failure) {
                // Logged only when the flag was up, that is, after a failed or slow write; a
                // prompt first write passes silently.
                if (self->m_model.tokenOnlyInMemory())
                    qCInfo(lcApp).noquote() << QStringLiteral("the keyring took this computer's token");
                self->setTokenOnlyInMemory(false);
                co_return;
            }
            const double delay = backoff.nextDelay();
            qCCritical(lcApp).noquote()
                << QStringLiteral("the keyring would not store the token (%1); it is kept in memory, "
                                  "trying again in %2 s")
                       .arg(*failure)
                       .arg(delay);
            // A write that fails quickly gets here before the patience timer has fired, so the
            // flag is raised here too.
            self->setTokenOnlyInMemory(true);
            try {
                co_await sleeper->sleep(delay, token);
            } catch (const CancellationError &) {
                co_return;
            }
            if (!self || token.isCancelled())
                co_return;
        }
    });
}

void BoardMembership::setTokenOnlyInMemory(bool onlyInMemory)
{
    storeIn(m_model, m_model.m_tokenOnlyInMemory, onlyInMemory, &AppModel::tokenOnlyInMemoryChanged);
}

// ---- links the system opens --------------------------------------------------

void BoardMembership::handleDeepLink(const QUrl &url)
{
    // Sorts a link by its host: join takes a code or a token, join-invite an invite id, and note
    // opens the editor with a text. Other hosts and links without the needed value do nothing.
    if (url.scheme() != deepLinkScheme)
        return;
    const QString host = deepLinkHost(url);
    if (host == QLatin1String("join")) {
        // When a link carries both, the code wins and the token is not looked at.
        if (const auto code = InviteLink::firstQueryValue(url, QStringLiteral("code"))) {
            joinFromOutside(JoinDoor::code(*code));
        } else if (const auto token = InviteLink::firstQueryValue(url, QStringLiteral("token"))) {
            // The prefix keeps the kinds apart in the shared set, so a token and a code with the
            // same text do not block each other.
            const QString key = QStringLiteral("token:") + *token;
            if (!takeOutsideLink(key))
                return;
            background([self = QPointer<BoardMembership>(this), text = *token,
                        key](CancellationToken) -> QCoro::Task<> {
                // The guard frees the key on every way out of the coroutine, early returns and
                // exceptions included. A key left behind would make later openings of the same
                // link be ignored.
                const auto done = qScopeGuard([self, key] {
                    if (self)
                        self->m_outsideLinksInFlight.remove(key);
                });
                // A token link needs a yes even when this computer has no board, and without a
                // confirmation hook it is dropped. Codes and invite links ask only when
                // wouldMoveBoards says so.
                if (!self || !self->m_confirmation)
                    co_return;
                const bool confirmed = co_await self->m_confirmation();
                if (!self || !confirmed)
                    co_return;
                // This path skips join, so there is no claim and no pairing phase; a failure shows
                // up only in the log.
                try {
                    auto pairing = self->pair(text);
                    co_await std::move(pairing);
                } catch (const std::exception &error) {
                    qCCritical(lcApp).noquote()
                        << QStringLiteral("pair via deep link failed: %1").arg(describe(error));
                }
            });
        }
    } else if (host == QLatin1String("join-invite")) {
        if (const auto inviteId = InviteLink::firstQueryValue(url, QStringLiteral("i")))
            joinFromOutside(JoinDoor::link(*inviteId));
    } else if (host == QLatin1String("note")) {
        // The text is optional: a note link without one still requests a note and opens the
        // editor.
        m_model.requestQuickNote(InviteLink::firstQueryValue(url, QStringLiteral("text")));
        m_model.requestEditor();
    }
}

void BoardMembership::handleUniversalLink(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !m_site.isOurHost(url.host()))
        return;
    // The trailing slash is part of the test. For "/for/anna?i=abc" the id abc is used and the
    // name in the path is not read.
    if (!url.path().startsWith(QLatin1String("/for/")))
        return;
    if (const auto inviteId = InviteLink::firstQueryValue(url, QStringLiteral("i")))
        joinFromOutside(JoinDoor::link(*inviteId));
}

bool BoardMembership::wouldMoveBoards(const JoinDoor &door) const
{
    // Tells whether joining through this door could take the computer off its present board.
    // Without a token there is no board to lose.
    const auto &token = m_model.token();
    if (!token)
        return false;
    // The board's own link brings this computer back where it is.
    const auto &kept = m_model.boardLink();
    // The exception needs the same invite id and a kept link that belongs to the current couple. A
    // code never qualifies, since it does not show which board it leads to, so with a token
    // present it asks first.
    return !(door.kind == JoinDoor::Kind::link && kept && kept->inviteId == door.text &&
             kept->coupleId == token->coupleId());
}

bool BoardMembership::takeOutsideLink(const QString &key)
{
    // Claims a link for the caller. After a true result the caller has to remove the key when it
    // is done, which both callers do with a scope guard.
    if (m_outsideLinksInFlight.contains(key)) {
        qCDebug(lcApp).noquote() << QStringLiteral("a link already being opened came again; ignored");
        return false;
    }
    m_outsideLinksInFlight.insert(key);
    return true;
}

void BoardMembership::joinFromOutside(JoinDoor door)
{
    // Codes are keyed in normalized form, so two spellings of one code count as the same link.
    const QString key = door.kind == JoinDoor::Kind::link
                            ? QStringLiteral("link:") + door.text
                            : QStringLiteral("code:") + PairingClient::normalizeCode(door.text);
    if (!takeOutsideLink(key))
        return;
    background([self = QPointer<BoardMembership>(this), door = std::move(door),
                key](CancellationToken) -> QCoro::Task<> {
        const auto done = qScopeGuard([self, key] {
            if (self)
                self->m_outsideLinksInFlight.remove(key);
        });
        if (!self)
            co_return;
        // A refusal, or no way to ask, ends here with the board and the pairing phase untouched.
        if (self->wouldMoveBoards(door)) {
            if (!self->m_confirmation)
                co_return;
            const bool confirmed = co_await self->m_confirmation();
            if (!self || !confirmed)
                co_return;
        }
        // The person sees the join the link started: its progress and
        // outcome on the join card, and a question of which person this
        // computer is where it can be answered, however the window was left.
        self->m_model.requestJoinCard();
        auto joining = self->join(door, std::nullopt, false);
        const bool joined = co_await std::move(joining);
        if (self && !joined && self->m_pairing.kind == PairingPhase::Kind::choosing)
            self->m_model.requestJoinCard();
    });
}

// ---- kept link, arrival and forgetting ----------------------------------------

void BoardMembership::setBoardLink(KeychainStore::BoardLink link)
{
    // The model gets its own copy first, so shareURL can use the link at once. The slower keyring
    // write follows in the background, and link can then be moved into it.
    storeIn(m_model, m_model.m_boardLink, std::optional(link), &AppModel::boardLinkChanged);
    background(
        [keychain = m_model.m_env.keychain, link = std::move(link)](CancellationToken) -> QCoro::Task<> {
            auto saving = keychain->saveLink(link);
            co_await std::move(saving);
        });
}

void BoardMembership::keep(const PairingInvite &link, const QString &coupleId)
{
    setBoardLink(KeychainStore::BoardLink{coupleId, link.id, link.url});
}

void BoardMembership::rememberLink(const QString &inviteId, const QString &coupleId)
{
    // A claim returns no link address, so one is built from the invite id. The origin comes from
    // the kept link when that has a host, otherwise from the site; the id abc then gives that
    // origin followed by "/for/someone?i=abc".
    QString origin = m_site.origin();
    if (const auto &kept = m_model.boardLink()) {
        const QUrl url(kept->url);
        if (url.isValid() && !url.host().isEmpty()) {
            const QString scheme = url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme();
            origin = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
        }
    }
    setBoardLink(
        KeychainStore::BoardLink{coupleId, inviteId, origin + QStringLiteral("/for/someone?i=") + inviteId});
}

std::optional<KeychainStore::BoardLink> BoardMembership::comeBackLink() const
{
    // While a token is held and not rejected there is nothing to come back to. Without one, or
    // after a rejection, the kept link is offered.
    if (m_model.token() && !m_model.connectionRejected())
        return std::nullopt;
    return m_model.boardLink();
}

void BoardMembership::clearArrivalSoon()
{
    // Remembers which arrival this timer belongs to. If a second one replaces it before the time
    // is up, the first timer finds a different value and leaves the newer banner for its own
    // timer.
    const std::optional<Arrival> taken = m_arrival;
    background([self = QPointer<BoardMembership>(this), sleeper = m_model.m_env.sleeper,
                taken](CancellationToken token) -> QCoro::Task<> {
        try {
            co_await sleeper->sleep(arrivalBannerSeconds, token);
        } catch (const CancellationError &) {
        }
        if (!token.isCancelled() && self && self->m_arrival == taken)
            self->setArrival(std::nullopt);
    });
}

void BoardMembership::partnerArrived()
{
    // This arrival carries no name, only the status and the time.
    setArrival(Arrival{QString(), PairingJoined::Status::joined, now()});
    clearArrivalSoon();
}

void BoardMembership::resetPresence(PartnerID me)
{
    // old refers to the model's own presence, so the new one is completed before setPresence
    // replaces it. Only the sharing state and this person's own place carry over; seats, names and
    // who is online start afresh.
    const BoardPresence &old = m_model.presence();
    BoardPresence fresh;
    fresh.me = me;
    fresh.locationSharing = old.locationSharing;
    // The place moves with the person: an entry kept under seat b is stored under a when the new
    // seat is a.
    if (old.me && old.here.contains(*old.me))
        fresh.here.insert(me, old.here.value(*old.me));
    m_model.setPresence(std::move(fresh));
}

void BoardMembership::forgetPreviousBoard()
{
    // Clears what belonged to the earlier board and shows the starter board until the new one's
    // content arrives. pair calls it ahead of adoptSession, and only for a different couple.
    m_model.editor().discardDraft();
    if (!m_model.m_arriving.isEmpty()) {
        m_model.m_arriving.clear();
        emit m_model.arrivingChanged();
    }
    // The pending clear has nothing left to do now that the arriving items are gone.
    m_model.m_arrivalClearTask.cancel();
    resetPresence(m_model.mySlot());
    setShareCode(std::nullopt);
    forgetPartnerName();
    const Board starter = LocalBoard::starter(now());
    // The editor learns the starter's item ids before the board is shown, so the two already agree
    // when observers react to the new board.
    m_model.editor().setLiveItemIds(idsOf(starter));
    m_model.setBoard(starter);
}

void BoardMembership::forgetPartnerName()
{
    // The name is held in three places: the model, the stored defaults and the list of names by
    // seat. All three are cleared together; otherwise the old name could come back from one of
    // them.
    m_model.setPartnerDisplayName(QString());
    m_model.m_env.defaults->remove(DefaultsKey::partnerDisplayName);
    m_model.setPartnerNames(AppModel::names(m_model.mySlot(), m_model.myDisplayName(), QString()));
}

// ---- names ------------------------------------------------------------------

void BoardMembership::sayMyName(const QString &name)
{
    // Cancelled even when no token follows, so that a name still waiting is not sent once the
    // board is gone.
    m_nameTask.cancel();
    const auto &token = m_model.token();
    if (!token)
        return;
    // The couple and token are those of the moment of the call. The delay joins quick edits: "An"
    // followed by "Ann" within it sends only "Ann", because the second call cancels the first
    // during its sleep.
    m_nameTask =
        spawn([self = QPointer<BoardMembership>(this), sleeper = m_model.m_env.sleeper, name,
               coupleId = token->coupleId(), raw = token->raw()](CancellationToken cancel) -> QCoro::Task<> {
            try {
                co_await sleeper->sleep(nameUploadDelaySeconds, cancel);
            } catch (const CancellationError &) {
            }
            if (cancel.isCancelled() || !self)
                co_return; // a newer name is on its way
            const PairingClient pairing = self->client();
            try {
                auto naming = pairing.setName(name, coupleId, raw);
                co_await std::move(naming);
            } catch (const std::exception &) {
                // Dropped: the next change of name sends again.
            }
        });
}

// ---- starting and sharing -------------------------------------------------------

QCoro::Task<> BoardMembership::startOurBoard()
{
    // One board per start: a second press while the first is under way (a
    // Return queued behind another) makes no second board on the server.
    if (m_model.token() || m_pairing.kind == PairingPhase::Kind::working)
        co_return;
    const QPointer<BoardMembership> self(this);
    // Set before the first await, so that a second press already meets the working phase in the
    // check above.
    setPairing(PairingPhase::working());
    std::optional<QString> failedWith;
    QString sentence;
    try {
        const PairingClient pairing = client();
        auto creating = pairing.createCouple(m_model.myDisplayName());
        const PairingCreatedCouple created = co_await std::move(creating);
        if (!self)
            co_return;
        auto installing = pair(created.token);
        co_await std::move(installing);
        if (!self)
            co_return;
        keep(created.invite, created.coupleId);
        // A board just made has one seat taken, mine: the other person is not
        // on it until the room says so.
        BoardPresence presence = m_model.presence();
        // Read after pair, because the adopted session decides which seat is mine.
        presence.paired = {m_model.mySlot()};
        m_model.setPresence(std::move(presence));
        m_model.setOnboarding(AppModel::OnboardingStep::bringThemOver);
        setPairing(PairingPhase::idle());
        qCInfo(lcApp).noquote() << QStringLiteral("started a new board");
        co_return;
    } catch (const std::exception &error) {
        failedWith = describe(error);
        sentence = warmMessage(error);
    }
    if (!self)
        co_return;
    // Leaving the working phase also opens the way for another try.
    setPairing(PairingPhase::failed(sentence));
    qCCritical(lcApp).noquote() << QStringLiteral("startOurBoard failed: %1").arg(*failedWith);
}

QCoro::Task<std::optional<KeychainStore::BoardLink>> BoardMembership::ensureBoardLink()
{
    // A copy, not a reference: the model's token may change while the request is out, and the link
    // has to be stored under the couple it was made for.
    const auto token = m_model.token();
    if (!token)
        co_return std::nullopt;
    // A link left from another board does not count; it is returned only when its couple matches
    // the token's.
    if (const auto &kept = m_model.boardLink(); kept && kept->coupleId == token->coupleId())
        co_return kept;
    const QPointer<BoardMembership> self(this);
    std::optional<QString> failedWith;
    try {
        const PairingClient pairing = client();
        auto minting = pairing.mintLink(token->coupleId(), token->raw(), m_model.myDisplayName());
        const PairingInvite link = co_await std::move(minting);
        if (!self)
            co_return std::nullopt;
        keep(link, token->coupleId());
        co_return m_model.boardLink();
    } catch (const std::exception &error) {
        failedWith = describe(error);
    }
    qCCritical(lcApp).noquote() << QStringLiteral("could not make a link: %1").arg(*failedWith);
    // A failure gives no link and leaves the pairing phase alone, so callers have to handle the
    // empty result.
    co_return std::nullopt;
}

QCoro::Task<> BoardMembership::replaceBoardLink()
{
    // Resets the links on the server, drops the local one and asks for a new one, in that order.
    // If the reset fails, the kept link stays and the person sees the reason.
    const auto token = m_model.token();
    if (!token)
        co_return;
    const QPointer<BoardMembership> self(this);
    std::optional<QString> sentence;
    try {
        const PairingClient pairing = client();
        auto resetting = pairing.resetLinks(token->coupleId(), token->raw());
        co_await std::move(resetting);
    } catch (const std::exception &error) {
        sentence = warmMessage(error);
    }
    if (!self)
        co_return;
    if (sentence) {
        setPairing(PairingPhase::failed(*sentence));
        co_return;
    }
    // The model's link has to go first, as ensureBoardLink would otherwise hand the old one back
    // without asking the server.
    storeIn(m_model, m_model.m_boardLink, std::optional<KeychainStore::BoardLink>(),
            &AppModel::boardLinkChanged);
    // Awaited before a new link is made, so that this removal cannot erase the link saved next.
    auto removing = m_model.m_env.keychain->remove(KeychainStore::linkAccount);
    co_await std::move(removing);
    if (!self)
        co_return;
    auto ensuring = ensureBoardLink();
    co_await std::move(ensuring);
}

std::optional<QUrl> BoardMembership::shareURL() const
{
    // Builds the link to hand out from the kept one, with the current domain and name. The kept
    // link itself stays unchanged.
    const auto &kept = m_model.boardLink();
    if (!kept)
        return std::nullopt;
    const QUrl keptUrl(kept->url);
    if (!keptUrl.isValid())
        return std::nullopt;
    const QString host =
        keptUrl.host(QUrl::FullyEncoded).isEmpty() ? m_site.currentDomain : keptUrl.host(QUrl::FullyEncoded);
    QUrl url;
    // Links on any of our hosts move to the current domain over https. A link on another host
    // keeps its scheme, host and port; port() is -1 when none was given, which setPort takes as no
    // port.
    if (m_site.isOurHost(host)) {
        url.setScheme(QStringLiteral("https"));
        url.setHost(m_site.currentDomain);
    } else {
        url.setScheme(keptUrl.scheme().isEmpty() ? QStringLiteral("https") : keptUrl.scheme());
        url.setHost(host);
        url.setPort(keptUrl.port());
    }
    url.setPath(QStringLiteral("/for/") + InviteLink::slug(m_model.myDisplayName()));
    QUrlQuery query;
    // Encoded beforehand so that the id stays one query value: "a&b" becomes "a%26b" instead of
    // starting a second item.
    query.addQueryItem(QStringLiteral("i"), QString::fromLatin1(QUrl::toPercentEncoding(kept->inviteId)));
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString BoardMembership::shareMessage(const std::optional<PairingShareCode> &code) const
{
    QStringList lines;
    lines << (m_model.presence().paired.contains(m_model.partner())
                  ? QStringLiteral("our board \U0001F48C")
                  : QStringLiteral("i made us a little board \U0001F48C"));
    if (const auto url = shareURL())
        lines << url->toString(QUrl::FullyEncoded);
    // expiresAt is in milliseconds and the clock in seconds. With 90000 the code is still offered
    // at 89.5 and no longer at 90.
    if (code && code->expiresAt / 1000 > now().secondsSince1970) {
        // "123456" is written as "123 456"; a code of another length stays as it is.
        const QString digits =
            code->code.size() == 6 ? code->code.left(3) + u' ' + code->code.mid(3) : code->code;
        // The empty string puts a blank line between the link and the code.
        lines << QString() << QStringLiteral("or type ") + digits + QStringLiteral(" in the app");
    }
    return lines.join(u'\n');
}

QCoro::Task<std::optional<PairingShareCode>> BoardMembership::mintShareCode()
{
    const auto token = m_model.token();
    if (!token)
        co_return std::nullopt;
    const QPointer<BoardMembership> self(this);
    // The flag goes up before the request and comes down on both success and failure, as long as
    // the object still exists.
    setMintingCode(true);
    std::optional<QString> failedWith;
    try {
        const PairingClient pairing = client();
        auto minting = pairing.createCode(token->coupleId(), token->raw(), m_model.myDisplayName());
        const PairingShareCode code = co_await std::move(minting);
        if (!self)
            co_return std::nullopt;
        setShareCode(code);
        qCInfo(lcApp).noquote() << QStringLiteral("minted a join code");
        // Lowered after the code is set, so that a view reacting to the end of minting already
        // finds the code.
        setMintingCode(false);
        co_return code;
    } catch (const std::exception &error) {
        failedWith = describe(error);
    }
    qCCritical(lcApp).noquote() << QStringLiteral("could not mint a code: %1").arg(*failedWith);
    if (self)
        setMintingCode(false);
    co_return std::nullopt;
}

std::optional<PairingShareCode> BoardMembership::liveShareCode() const
{
    // m_shareCode is not cleared when it runs out, so callers that need a usable code ask here,
    // where the expiry is held against the clock.
    if (m_shareCode && m_shareCode->expiresAt / 1000 > now().secondsSince1970)
        return m_shareCode;
    return std::nullopt;
}

// ---- the other person and leaving -----------------------------------------------

QCoro::Task<> BoardMembership::releasePartner()
{
    const auto token = m_model.token();
    if (!token)
        co_return;
    const QPointer<BoardMembership> self(this);
    std::optional<QString> failedWith;
    try {
        const PairingClient pairing = client();
        auto releasing = pairing.releasePartner(token->coupleId(), token->raw());
        co_await std::move(releasing);
    } catch (const std::exception &error) {
        failedWith = describe(error);
    }
    if (!self)
        co_return;
    if (failedWith) {
        qCCritical(lcApp).noquote() << QStringLiteral("could not let their macs go: %1").arg(*failedWith);
        // Nothing local has changed at this point, so the other person stays on the board as
        // shown.
        setPairing(
            PairingPhase::failed(QStringLiteral("couldn't do that just now \u2014 try again in a moment?")));
        co_return;
    }
    qCInfo(lcApp).noquote() << QStringLiteral("let their macs go");
    // The model is updated without waiting for the room to report it: with seats a and b taken and
    // a being mine, only a is left.
    std::vector<PartnerID> remaining;
    for (const PartnerID seat : m_model.presence().paired) {
        if (seat != m_model.partner())
            remaining.push_back(seat);
    }
    m_model.adoptPaired(remaining);
}

QCoro::Task<> BoardMembership::leaveBoard()
{
    // Tells the server, cuts the local link, then puts the model back to the starter board. The
    // server comes first because its request needs the token that unlink removes.
    const QPointer<BoardMembership> self(this);
    qCInfo(lcApp).noquote() << QStringLiteral("leaving the board");
    if (const auto token = m_model.token()) {
        const PairingClient pairing = client();
        try {
            // Built apart from the co_await: GCC 12 destroys temporaries of a
            // co_await expression twice.
            auto leave = [pairing, coupleId = token->coupleId(), raw = token->raw()](
                             CancellationToken cancel) { return pairing.leave(coupleId, raw, cancel); };
            // The lambda owns copies of the client, couple id and token, so it does not depend on
            // the model while it runs. The time limit keeps an unreachable server from holding up
            // the leave.
            auto leaving = withTimeout(leaveTimeoutSeconds, std::move(leave), {}, *m_model.m_env.sleeper);
            co_await std::move(leaving);
        } catch (const std::exception &) {
            // The server's answer does not matter: this computer leaves anyway.
        }
        if (!self)
            co_return;
    }
    auto unlinking = unlink();
    co_await std::move(unlinking);
    if (!self)
        co_return;
    forgetPartnerName();
    const Board starter = LocalBoard::starter(now());
    m_model.editor().discardDraft();
    m_model.editor().setLiveItemIds(idsOf(starter));
    m_model.setBoard(starter);
    if (!m_model.m_arriving.isEmpty()) {
        m_model.m_arriving.clear();
        emit m_model.arrivingChanged();
    }
    // With no board there is no assigned seat, so this computer goes back to seat a.
    resetPresence(PartnerID::a);
    BoardPresence presence = m_model.presence();
    // resetPresence starts from a new presence without names, so they are put back from the model,
    // where the partner's has already been forgotten.
    presence.names = m_model.partnerNames();
    m_model.setPresence(std::move(presence));
    setShareCode(std::nullopt);
    setPairing(PairingPhase::idle());
    m_model.setOnboarding(std::nullopt);
    m_model.setBoardStore(std::nullopt);
    m_model.setPresentingBoardPage(false);
    // Last, so that the desktop is refreshed from the finished state.
    m_model.refreshDesktop();
}

QCoro::Task<> BoardMembership::unlink()
{
    const QPointer<BoardMembership> self(this);
    m_keepTokenTask.cancel(); // the token being stored is the one leaving
    setTokenOnlyInMemory(false);
    // The stored token goes before the one in memory: once the model has dropped it, an
    // interrupted leave could still find it in the keyring at the next start.
    auto removing = removeTokenFromKeychain();
    co_await std::move(removing);
    if (!self)
        co_return;
    m_model.m_env.defaults->remove(DefaultsKey::pairedCoupleId);
    m_model.setToken(std::nullopt);
    storeIn(m_model, m_model.m_connectionRejected, false, &AppModel::connectionRejectedChanged);
    // The message task, the room client (shut down in a task of its own) and
    // the shown connection.
    m_model.unlink();
    // Without a connection nobody can be known to be online. The test avoids a presence update
    // that would change nothing.
    if (!m_model.presence().online.isEmpty()) {
        BoardPresence presence = m_model.presence();
        presence.online.clear();
        m_model.setPresence(std::move(presence));
    }
}

// A token left in the keyring would bring the board back at the next start,
// so its removal is checked by reading it back, and tried once more.
QCoro::Task<> BoardMembership::removeTokenFromKeychain()
{
    // A copy of the keychain handle, so the loop touches no member after its awaits and needs no
    // check of self.
    const auto keychain = m_model.m_env.keychain;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        auto removing = keychain->remove(KeychainStore::tokenAccount);
        co_await std::move(removing);
        auto reading = keychain->readToken();
        const KeychainStore::ReadResult left = co_await std::move(reading);
        // Only a clear "empty" ends the loop early. A token still found and a keyring that cannot
        // be read both count as failed.
        if (std::holds_alternative<KeychainStore::ReadResult::Empty>(left.value))
            co_return;
        const QString what = std::holds_alternative<KeychainStore::ReadResult::Found>(left.value)
                                 ? QStringLiteral("the token is still there")
                                 : QStringLiteral("the keychain would not say");
        // The first failure is a warning because another attempt follows. After the second the
        // method returns normally, so unlink goes on and the computer still leaves the board.
        if (attempt == 1)
            qCWarning(lcApp).noquote()
                << QStringLiteral("leaveBoard: removing the token failed (%1); trying again").arg(what);
        else
            qCCritical(lcApp).noquote()
                << QStringLiteral("leaveBoard: the token could not be removed (%1)").arg(what);
    }
}

} // namespace quillet
