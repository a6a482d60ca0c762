// The application model's session: the token restored from the keyring (or
// the first-run handoff), and the room client of that token, opened and
// replaced as the token and the connection ask.

#include "app_model.h"

#include "app/pairing/pairing_client.h"
#include "app/support/device_identity.h"
#include "core/logic/board_logic.h"
#include "core/outbox/reconnect_backoff.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/event_loop_turn.h"
#include "core/support/logging.h"
#include "core/sync/qt_web_socket_transport.h"
#include "core/sync/sync_client.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>

namespace quillet {

namespace {

QString describe(const std::exception &error)
{
    if (const auto *core = dynamic_cast<const QuilletCoreError *>(&error))
        return core->errorDescription();
    return QString::fromUtf8(error.what());
}

} // namespace

// ---- session ------------------------------------------------------------------------

QUrl AppModel::serverURL() const
{
    if (const auto text = m_env.defaults->string(DefaultsKey::serverURL)) {
        const QUrl url(*text, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !url.host().isEmpty() &&
            (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
            return url;
    }
    return m_env.defaultServerURL;
}

QCoro::Task<> AppModel::restoreSession()
{
    const QPointer<AppModel> self(this);
    if (m_restoring)
        co_return;
    m_restoring = true;
    struct Restoring {
        QPointer<AppModel> model;
        ~Restoring()
        {
            if (model)
                model->m_restoring = false;
        }
    } restoring{self};
    // A join or a leave while the keyring answers makes its token an old one.
    const CoupleBond bond = this->bond();
    const auto keychain = m_env.keychain;
    const auto sleeper = m_env.sleeper;
    const bool pairedBefore = m_env.defaults->contains(DefaultsKey::pairedCoupleId);
    // (A locked card stays while "try again" asks: only an answer clears it.)

    std::optional<QString> found;
    for (int attempt = 0;; ++attempt) {
        auto reading = keychain->readToken();
        const KeychainStore::ReadResult read = co_await reading;
        if (!bond.holds())
            co_return;
        if (const auto *failed = std::get_if<KeychainStore::ReadResult::Failed>(&read.value)) {
            qCCritical(lcApp).noquote()
                << QStringLiteral("restoreSession: keychain read failed (OSStatus %1), attempt %2")
                       .arg(failed->status)
                       .arg(attempt + 1);
            store(m_keychainLocked, true, &AppModel::keychainLockedChanged);
            // The person cancelled the keyring's unlock prompt: that is their
            // answer, not a hiccup to read past (each read would ask again).
            if (failed->status == ItemRead::Failed::stayedLocked)
                break;
            try {
                co_await sleeper->sleep(keychainRetryDelay);
            } catch (const CancellationError &) {
            }
            if (!bond.holds())
                co_return;
            if (attempt + 1 >= keychainReads)
                break;
            continue;
        }
        if (const auto *token = std::get_if<KeychainStore::ReadResult::Found>(&read.value))
            found = token->token;
        else
            store(m_keychainLocked, false, &AppModel::keychainLockedChanged);
        break;
    }

    if (!found) {
        if (m_keychainLocked) {
            qCInfo(lcApp).noquote() << QStringLiteral(
                "restoreSession: the keychain would not open; waiting to be asked again");
        } else if (!pairedBefore) {
            qCInfo(lcApp).noquote() << QStringLiteral("restoreSession: no token and never paired");
            co_await attemptHandoff();
        } else {
            qCInfo(lcApp).noquote() << QStringLiteral("restoreSession: paired before, no token now");
        }
        co_return;
    }

    store(m_keychainLocked, false, &AppModel::keychainLockedChanged);
    std::optional<CoupleToken> token;
    try {
        token.emplace(*found);
    } catch (const std::exception &) {
        qCCritical(lcApp).noquote() << QStringLiteral("restoreSession: stored token did not parse");
        co_return;
    }
    qCInfo(lcApp).noquote() << QStringLiteral("restoreSession: token restored, connecting");
    auto adopting = adoptSession(*token);
    co_await adopting;
}

void AppModel::retryKeychain()
{
    background([self = QPointer<AppModel>(this)](CancellationToken) -> QCoro::Task<> {
        if (self)
            co_await self->restoreSession();
    });
}

QCoro::Task<> AppModel::attemptHandoff()
{
    if (m_token || !m_env.network)
        co_return;
    const QPointer<AppModel> self(this);
    m_askingHandoff = true;
    updateSettling();

    // No token and no device id travel with it: nothing is known yet.
    const PairingClient pairing(serverURL(), QString(), *m_env.network);
    auto asking = pairing.handoff();
    const std::optional<QString> inviteId = co_await std::move(asking);
    if (!self)
        co_return;

    if (inviteId) {
        qCInfo(lcApp).noquote() << QStringLiteral("an invite was waiting for this computer");
        if (m_env.joinInvite) {
            co_await m_env.joinInvite(*inviteId);
            if (!self)
                co_return;
        }
    } else {
        qCInfo(lcApp).noquote() << QStringLiteral("no invite waiting for this computer; first run it is");
    }
    m_askingHandoff = false;
    updateSettling();
}

void AppModel::updateSettling()
{
    const bool settling = m_askingHandoff || m_startSettling;
    if (settling == m_isSettling)
        return; // a settling that goes on keeps its start
    m_settlingSince = settling ? std::optional(now()) : std::nullopt;
    qCDebug(lcApp).noquote() << (settling ? QStringLiteral("settling began")
                                          : QStringLiteral("settling ended"));
    store(m_isSettling, settling, &AppModel::isSettlingChanged);
}

void AppModel::settleWhenKnown()
{
    if (m_startSettling && m_sessionKnown && m_linkKnown) {
        m_startSettling = false;
        updateSettling();
    }
}

QCoro::Task<> AppModel::adoptSession(CoupleToken token)
{
    const QPointer<AppModel> self(this);
    // Another couple's room client goes before this couple's board is
    // adopted: the batches it still waits to have acknowledged are that
    // couple's edits (kept in that couple's outbox), not this board's.
    if (!m_token || m_token->coupleId() != token.coupleId()) {
        m_messageTask.cancel();
        retireSyncClient();
    }
    setToken(token);
    m_editor->setAuthor(token.partner());
    if (m_presence.me != token.partner()) {
        m_presence.me = token.partner();
        emit presenceChanged();
    }
    setPartnerNames(names(token.partner(), m_myDisplayName, m_partnerDisplayName));
    refreshFaces();
    const BoardStore boardStore(token.coupleId(), m_env.paths);
    // Another couple's file gets no save until its own board is read: the
    // board shown now is not that couple's.
    if (m_boardStore != boardStore)
        setBoardStore(std::nullopt);
    // Before the snapshot is adopted, so that the held batches go back on top of it.
    loadHeldBatches(token.coupleId());
    const CoupleBond bond = this->bond();
    // Read off this thread, after the saves asked so far.
    auto loading = boardStore.load();
    std::optional<Board> snapshot = co_await loading;
    if (!self || !bond.holds())
        co_return; // another couple's session, or none, came meanwhile
    setBoardStore(boardStore);
    if (snapshot) {
        // A saved board is held to the caps a batch is, like the room's: a
        // file grown past them must not take the app down with it.
        BoardLogic::CappedBoard capped = BoardLogic::withinCaps(std::move(*snapshot));
        if (capped.dropped > 0)
            qCWarning(lcApp).noquote()
                << QStringLiteral("the saved board held %1 items beyond the board's caps; they were left out")
                       .arg(capped.dropped);
        adopt(capped.board);
    } else
        adopt(m_board); // the held batches, if any, on the starter board
    connect();
}

void AppModel::unlink()
{
    setConnection(ConnectionState::idle());
    ++m_connectAttempt; // a client still opening is dropped when it arrives
    m_messageTask.cancel();
    if (auto client = m_syncClient) {
        setSyncClient(nullptr);
        client->shutdown();
    }
    refreshDesktop();
}

void AppModel::retireSyncClient()
{
    if (auto previous = m_syncClient) {
        setSyncClient(nullptr);
        background([previous](CancellationToken) -> QCoro::Task<> {
            previous->shutdown();
            co_return;
        });
    }
}

void AppModel::connect()
{
    if (!m_token) {
        qCCritical(lcApp).noquote() << QStringLiteral("connect: no token");
        return;
    }
    m_messageTask.cancel();
    retireSyncClient();

    // The client's outbox opens on a worker thread; a newer connect() or
    // unlink() meanwhile makes this one moot.
    const quint64 attempt = ++m_connectAttempt;
    AppEnvironment::SyncClientFactory factory = m_env.makeSyncClient;
    if (!factory) {
        factory = [paths = m_env.paths, network = QPointer<QNetworkAccessManager>(m_env.network),
                   sleeper = m_env.sleeper, clock = m_env.clock](
                      QUrl url, QString tokenText,
                      std::optional<QString> deviceId) -> QCoro::Task<std::shared_ptr<SyncClient>> {
            CoupleToken token(tokenText);
            auto outbox = co_await DurableOutbox::open(paths.outbox(token.coupleId()));
            co_return SyncClient::make(std::move(url), std::move(token), std::move(deviceId), network.data(),
                                       std::make_shared<QtWebSocketTransport>(), std::move(outbox),
                                       SyncClient::Configuration::standard(), sleeper, clock);
        };
    }
    background([self = QPointer<AppModel>(this), attempt, factory, url = serverURL(),
                tokenText = m_token->raw(), deviceId = DeviceIdentity::id(*m_env.defaults),
                sleeper = m_env.sleeper](CancellationToken token) -> QCoro::Task<> {
        // An outbox folder that cannot be made or read now (a full disk, a
        // folder in the way) may be fine later: edits are held meanwhile and
        // the opening is tried again, backing off.
        ReconnectBackoff backoff(outboxRetryFirst, 2, outboxRetryLongest);
        std::shared_ptr<SyncClient> client;
        for (;;) {
            std::optional<QString> failure;
            try {
                auto making = factory(url, tokenText, deviceId);
                client = co_await making;
            } catch (const std::exception &error) {
                failure = describe(error);
            }
            if (!failure)
                break;
            const double delay = backoff.nextDelay();
            qCCritical(lcApp).noquote()
                << QStringLiteral("connect: SyncClient init failed: %1; trying again in %2 s")
                       .arg(*failure)
                       .arg(delay);
            if (!self || attempt != self->m_connectAttempt)
                co_return;
            self->setOutboxTrouble(true);
            try {
                co_await sleeper->sleep(delay, token);
            } catch (const CancellationError &) {
                co_return;
            }
            if (!self || attempt != self->m_connectAttempt || token.isCancelled())
                co_return;
        }
        if (!self || attempt != self->m_connectAttempt) {
            if (client)
                client->shutdown();
            co_return;
        }
        if (client)
            self->startSession(client);
    });
}

void AppModel::startSession(std::shared_ptr<SyncClient> client)
{
    const QString host = serverURL().host(QUrl::FullyEncoded);
    qCInfo(lcApp).noquote()
        << QStringLiteral("connect: client created for %1").arg(host.isEmpty() ? QStringLiteral("?") : host);
    setSyncClient(client);
    const quint64 generation = ++m_clientGeneration;
    // What the outbox kept from before shows at once, also offline: a crash
    // may have come after the outbox took a batch but before the board file did.
    if (!client->waitingBatches().empty())
        adopt(m_board);

    // Batches held while no client could be made (or its outbox refused
    // them) go into this client's outbox first, so its first connection
    // carries them.
    if (m_heldBatches.empty())
        setOutboxTrouble(false);
    else
        flushHeldBatches();

    const auto messages = client->messages();
    store(
        m_messageTask,
        spawn([self = QPointer<AppModel>(this), client, messages](CancellationToken token) -> QCoro::Task<> {
            client->connect();
            // A message taken from the stream after a run of batches, handled next.
            std::optional<ServerMessage> held;
            for (;;) {
                std::optional<ServerMessage> message = std::exchange(held, std::nullopt);
                std::vector<ServerMessage::Ops> batches;
                try {
                    if (!message) {
                        auto taking = messages.next(token);
                        message = co_await taking;
                    }
                    // Batches already waiting join a batch: a run of them goes
                    // on the board in one step, a short slice's worth at most.
                    QElapsedTimer slice;
                    slice.start();
                    while (message && message->as<ServerMessage::Ops>()) {
                        batches.push_back(std::move(std::get<ServerMessage::Ops>(message->value)));
                        message.reset();
                        if (messages.bufferedCount() == 0 || slice.hasExpired(relaySliceMs) ||
                            std::ssize(batches) >= relayRunLimit)
                            break;
                        // Buffered: taken without waiting.
                        auto taking = messages.next(token);
                        message = co_await taking;
                        if (!message)
                            break;
                    }
                } catch (const CancellationError &) {
                    break;
                }
                if (!message && batches.empty())
                    break; // the stream ended
                if (!self)
                    co_return;
                held = std::move(message);
                qCDebug(lcApp) << "app handling message";
                try {
                    if (!batches.empty())
                        self->apply(std::move(batches));
                    else if (held)
                        self->handle(*std::exchange(held, std::nullopt), client);
                } catch (const std::exception &error) {
                    // One message that cannot be taken must not end the session.
                    qCCritical(lcApp).noquote()
                        << QStringLiteral("a room message could not be handled: %1").arg(describe(error));
                }
                // A long queue of messages gives the event loop a turn between
                // steps, so the windows keep answering through a flood.
                if (held || messages.bufferedCount() > 0) {
                    co_await nextEventLoopTurn();
                    if (!self)
                        co_return;
                }
            }
            qCInfo(lcApp).noquote() << QStringLiteral("message stream finished");
        }),
        &AppModel::messageTaskChanged);

    background([self = QPointer<AppModel>(this), client, generation](CancellationToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->refreshPendingCount();
        std::optional<Board> snapshot;
        try {
            snapshot = co_await client->snapshot();
        } catch (const std::exception &) {
            co_return; // offline or refused: the board from disk stays
        }
        // A welcome of this client (or a later one) brought a newer board than
        // this fetch, which may have been answered before the welcome's batches.
        if (!self || self->m_welcomedGeneration >= generation)
            co_return;
        self->adopt(*snapshot);
    });
}
} // namespace quillet
