#include "app_model.h"

#include "app/media/app_media.h"
#include "app/pairing/board_membership.h"
#include "app/pairing/pairing_client.h"

#include "app/support/device_identity.h"
#include "app/support/local_board.h"
#include "app/support/secret_service_keychain.h"
#include "core/app_folder.h"
#include "core/logic/board_logic.h"
#include "core/model/wire.h"
#include "core/outbox/durable_outbox.h"
#include "core/presence/music_watcher.h"
#include "core/protocol/couple_endpoints.h"
#include "core/protocol/pomodoro_rules.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/http_request.h"
#include "core/support/logging.h"
#include "core/support/system_sleeper_holder.h"
#include "core/support/transport_error.h"
#include "core/sync/qt_web_socket_transport.h"
#include "core/sync/sync_client.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>

namespace quillet {

namespace {

QString describe(const std::exception &error)
{
    if (const auto *core = dynamic_cast<const QuilletCoreError *>(&error))
        return core->errorDescription();
    return QString::fromUtf8(error.what());
}

QSet<QUuid> idsOf(const Board &board)
{
    QSet<QUuid> ids;
    for (const BoardItem &item : board.items)
        ids.insert(item.id);
    return ids;
}

template <class T> QSet<T> setOf(const std::vector<T> &values)
{
    return QSet<T>(values.begin(), values.end());
}

} // namespace

// ---- construction -------------------------------------------------------------------

AppEnvironment AppEnvironment::standard(QNetworkAccessManager *network)
{
    AppEnvironment environment;
    environment.paths = AppPaths::standard();
    environment.defaults = std::make_shared<UserDefaults>();
    // The keyring service is the build's identifier, so a suffixed build keeps its own secrets.
    environment.keychain = std::make_shared<KeychainStore>(std::make_shared<SecretServiceKeychain>(
        AppFolder::runningBundleID().value_or(SecretServiceKeychain::defaultService)));
    environment.clock = std::shared_ptr<Clock>(&SystemClock::shared(), [](Clock *) {});
    environment.sleeper = sharedSystemSleeper();
    environment.network = network;
    environment.defaultServerURL = QUrl(QStringLiteral("https://plimsy.hallowby.com"));
    return environment;
}

AppModel::AppModel(AppEnvironment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment))
{
    if (!m_env.clock)
        m_env.clock = std::shared_ptr<Clock>(&SystemClock::shared(), [](Clock *) {});
    if (!m_env.sleeper)
        m_env.sleeper = sharedSystemSleeper();
    if (!m_env.defaults)
        m_env.defaults = std::make_shared<UserDefaults>();
    if (!m_env.keychain)
        m_env.keychain = std::make_shared<KeychainStore>(std::make_shared<SecretServiceKeychain>());

    m_editor = new EditorModel(m_env.clock, this);
    m_env.paths.ensureDirectories();

    UserDefaults &defaults = *m_env.defaults;
    m_onboarding = onboardingStep(defaults.string(DefaultsKey::onboardingStep).value_or(QString()));
    for (const QString &key : DefaultsKey::retired)
        defaults.remove(key);
    m_myDisplayName = defaults.string(DefaultsKey::myDisplayName).value_or(QString());
    m_partnerDisplayName = defaults.string(DefaultsKey::partnerDisplayName).value_or(QString());
    m_showsBoardOnDesktop = defaults.boolValue(DefaultsKey::showsBoardOnDesktop).value_or(true);

    m_board = LocalBoard::starter(now());
    m_presence.names = m_partnerNames;
    m_presence.me = PartnerID::a;
    m_editor->setAuthor(PartnerID::a);
    m_editor->setLiveItemIds(idsOf(m_board));
    setUpPresence();

    m_membership = new BoardMembership(*this);
    installMedia();

    // The invite link lives in the keyring, whose answers come asynchronously.
    background(
        [self = QPointer<AppModel>(this), keychain = m_env.keychain](CancellationToken) -> QCoro::Task<> {
            const auto link = co_await keychain->link();
            if (self)
                self->store(self->m_boardLink, link, &AppModel::boardLinkChanged);
        });
}

AppModel::~AppModel()
{
    for (const TaskHandle<> &task : m_background)
        task.cancel();
    m_messageTask.cancel();
    m_expiryTask.cancel();
    m_arrivalClearTask.cancel();
    stopPresence();
    if (m_syncClient)
        m_syncClient->shutdown();
    if (m_boardStore)
        m_boardStore->waitForWrites(); // the last board reaches the disk
}

template <class T> bool AppModel::store(T &field, T value, void (AppModel::*signal)())
{
    if (field == value)
        return false;
    field = std::move(value);
    emit(this->*signal)();
    return true;
}

// ---- lifecycle ----------------------------------------------------------------------

void AppModel::start()
{
    if (!m_wallpaper && m_env.makeDesktopWindows) {
        m_wallpaper = m_env.makeDesktopWindows();
        emit wallpaperChanged();
        if (m_wallpaper)
            m_wallpaper->setEnabled(m_showsBoardOnDesktop);
    }
    refreshFaces();

    // Opening at login is offered once; a person who later turns it off keeps it off.
    UserDefaults &defaults = *m_env.defaults;
    if (!defaults.boolValue(DefaultsKey::didOfferLaunchAtLogin).value_or(false)) {
        defaults.setBool(DefaultsKey::didOfferLaunchAtLogin, true);
        if (m_env.isLaunchAtLoginEnabled && m_env.enableLaunchAtLogin && !m_env.isLaunchAtLoginEnabled()) {
            if (const auto failure = m_env.enableLaunchAtLogin())
                qCCritical(lcApp).noquote()
                    << QStringLiteral("could not register for login: %1").arg(*failure);
            else
                qCInfo(lcApp).noquote() << QStringLiteral("registered to open at login");
        }
    }

    startPresence();

    background([self = QPointer<AppModel>(this)](CancellationToken) -> QCoro::Task<> {
        if (self)
            co_await self->restoreSession();
    });
}

void AppModel::shutdown()
{
    m_messageTask.cancel();
    stopPresence();
    if (m_wallpaper)
        m_wallpaper->setEnabled(false);
    if (m_syncClient)
        m_syncClient->shutdown(); // unsent batches stay in the outbox
    if (m_boardStore)
        m_boardStore->waitForWrites();
}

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
    const auto keychain = m_env.keychain;
    const auto sleeper = m_env.sleeper;
    const bool pairedBefore = m_env.defaults->contains(DefaultsKey::pairedCoupleId);
    store(m_keychainLocked, false, &AppModel::keychainLockedChanged);

    std::optional<QString> found;
    for (int attempt = 0;; ++attempt) {
        const KeychainStore::ReadResult read = co_await keychain->readToken();
        if (!self)
            co_return;
        if (const auto *failed = std::get_if<KeychainStore::ReadResult::Failed>(&read.value)) {
            qCCritical(lcApp).noquote()
                << QStringLiteral("restoreSession: keychain read failed (OSStatus %1), attempt %2")
                       .arg(failed->status)
                       .arg(attempt + 1);
            store(m_keychainLocked, true, &AppModel::keychainLockedChanged);
            try {
                co_await sleeper->sleep(keychainRetryDelay);
            } catch (const CancellationError &) {
            }
            if (!self)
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
    adoptSession(*token);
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
    store(m_isSettling, true, &AppModel::isSettlingChanged);

    // No token and no device id travel with it: nothing is known yet.
    const PairingClient pairing(serverURL(), QString(), *m_env.network);
    auto asking = pairing.handoff();
    const std::optional<QString> inviteId = co_await std::move(asking);
    if (!self)
        co_return;

    if (inviteId) {
        qCInfo(lcApp).noquote() << QStringLiteral("an invite was waiting for this mac");
        if (m_env.joinInvite) {
            co_await m_env.joinInvite(*inviteId);
            if (!self)
                co_return;
        }
    } else {
        qCInfo(lcApp).noquote() << QStringLiteral("no invite waiting for this mac; first run it is");
    }
    store(m_isSettling, false, &AppModel::isSettlingChanged);
}

void AppModel::adoptSession(const CoupleToken &token)
{
    setToken(token);
    m_editor->setAuthor(token.partner());
    if (m_presence.me != token.partner()) {
        m_presence.me = token.partner();
        emit presenceChanged();
    }
    setPartnerNames(names(token.partner(), m_myDisplayName, m_partnerDisplayName));
    refreshFaces();
    setBoardStore(BoardStore(token.coupleId(), m_env.paths));
    if (const auto snapshot = m_boardStore->load())
        adopt(*snapshot);
    else
        m_boardStore->save(m_board);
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

void AppModel::connect()
{
    if (!m_token) {
        qCCritical(lcApp).noquote() << QStringLiteral("connect: no token");
        return;
    }
    m_messageTask.cancel();
    if (auto previous = m_syncClient) {
        setSyncClient(nullptr);
        background([previous](CancellationToken) -> QCoro::Task<> {
            previous->shutdown();
            co_return;
        });
    }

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
                tokenText = m_token->raw(),
                deviceId = DeviceIdentity::id(*m_env.defaults)](CancellationToken) -> QCoro::Task<> {
        std::shared_ptr<SyncClient> client;
        try {
            client = co_await factory(url, tokenText, deviceId);
        } catch (const std::exception &error) {
            qCCritical(lcApp).noquote()
                << QStringLiteral("connect: SyncClient init failed: %1").arg(describe(error));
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

    // Batches sent while no client could be made go into this client's outbox
    // first, so its first connection carries them.
    if (!m_heldBatches.empty()) {
        background([self = QPointer<AppModel>(this), client](CancellationToken) -> QCoro::Task<> {
            if (self)
                co_await self->sendHeldBatches(client);
        });
    }

    const auto messages = client->messages();
    store(
        m_messageTask,
        spawn([self = QPointer<AppModel>(this), client, messages](CancellationToken token) -> QCoro::Task<> {
            client->connect();
            for (;;) {
                std::optional<ServerMessage> message;
                try {
                    message = co_await messages.next(token);
                } catch (const CancellationError &) {
                    break;
                }
                if (!message)
                    break;
                if (!self)
                    co_return;
                qCDebug(lcApp) << "app handling message";
                try {
                    self->handle(*message);
                } catch (const std::exception &error) {
                    // One message that cannot be taken must not end the session.
                    qCCritical(lcApp).noquote()
                        << QStringLiteral("a room message could not be handled: %1").arg(describe(error));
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

QCoro::Task<> AppModel::sendHeldBatches(std::shared_ptr<SyncClient> client)
{
    const QPointer<AppModel> self(this);
    while (self && !m_heldBatches.empty() && m_syncClient == client) {
        const HeldBatch batch = m_heldBatches.front();
        try {
            co_await client->send(batch.ops, batch.batchId);
        } catch (const std::exception &) {
            break; // the outbox would not take it: kept for the next client
        }
        if (!self)
            co_return;
        if (!m_heldBatches.empty() && m_heldBatches.front().batchId == batch.batchId)
            m_heldBatches.erase(m_heldBatches.begin());
    }
    if (self)
        co_await refreshPendingCount();
}

// ---- stores and after-store actions -------------------------------------------------

void AppModel::setBoard(Board board)
{
    const Board previous = m_board;
    store(m_board, std::move(board), &AppModel::boardChanged);
    afterBoardStore(previous);
}

void AppModel::afterBoardStore(const Board &previous)
{
    if (previous.nextExpiry() != m_board.nextExpiry())
        scheduleExpiry(std::nullopt);
}

void AppModel::setPresence(BoardPresence presence)
{
    store(m_presence, std::move(presence), &AppModel::presenceChanged);
}

void AppModel::setConnection(ConnectionState state)
{
    store(m_connection, std::move(state), &AppModel::connectionChanged);
}

void AppModel::setPendingBatches(qint64 count)
{
    store(m_pendingBatches, count, &AppModel::pendingBatchesChanged);
}

void AppModel::setSyncClient(std::shared_ptr<SyncClient> client)
{
    m_syncClient = std::move(client);
    emit syncClientChanged(); // a client has no equality: every store notifies
}

void AppModel::setToken(std::optional<CoupleToken> token)
{
    store(m_token, std::move(token), &AppModel::tokenChanged);
}

void AppModel::setBoardStore(std::optional<BoardStore> boardStore)
{
    m_boardStore = std::move(boardStore);
    emit boardStoreChanged();
}

void AppModel::setShowsBoardOnDesktop(bool on)
{
    if (!store(m_showsBoardOnDesktop, on, &AppModel::showsBoardOnDesktopChanged))
        return;
    m_env.defaults->setBool(DefaultsKey::showsBoardOnDesktop, on);
    if (m_wallpaper)
        m_wallpaper->setEnabled(on);
}

void AppModel::setPartnerNames(QHash<PartnerID, QString> names)
{
    const bool changed = store(m_partnerNames, std::move(names), &AppModel::partnerNamesChanged);
    // The presence may have been made afresh (a new board) while the names
    // stayed the same: it takes them again either way.
    if (m_presence.names != m_partnerNames) {
        m_presence.names = m_partnerNames;
        emit presenceChanged();
    }
    if (!changed)
        return;
    refreshFaces();
    refreshDesktop();
}

void AppModel::setOnboarding(std::optional<OnboardingStep> step)
{
    store(m_onboarding, step, &AppModel::onboardingChanged);
    if (m_onboarding)
        m_env.defaults->setString(DefaultsKey::onboardingStep, toString(*m_onboarding));
    else
        m_env.defaults->remove(DefaultsKey::onboardingStep);
}

void AppModel::setMyDisplayName(const QString &name)
{
    const QString previous = m_myDisplayName.trimmed();
    store(m_myDisplayName, name, &AppModel::myDisplayNameChanged);
    const QString trimmed = name.trimmed();
    m_env.defaults->setString(DefaultsKey::myDisplayName, trimmed);
    if (!trimmed.isEmpty() && trimmed != previous) {
        auto names = m_partnerNames;
        names.insert(mySlot(), trimmed);
        setPartnerNames(std::move(names));
        if (m_env.sayMyName)
            m_env.sayMyName(trimmed);
    }
}

void AppModel::setPartnerDisplayName(const QString &name)
{
    store(m_partnerDisplayName, name, &AppModel::partnerDisplayNameChanged);
    m_env.defaults->setString(DefaultsKey::partnerDisplayName, name);
}

void AppModel::rememberPartnerName(const QString &name)
{
    if (isSameName(name, m_myDisplayName)) {
        qCInfo(lcApp).noquote() << QStringLiteral("ignoring a partner name equal to my own");
        return;
    }
    setPartnerDisplayName(name);
    setPartnerNames(names(mySlot(), m_myDisplayName, m_partnerDisplayName));
}

void AppModel::setBoardLink(std::optional<KeychainStore::BoardLink> link)
{
    store(m_boardLink, std::move(link), &AppModel::boardLinkChanged);
}

void AppModel::setConnectionRejected(bool rejected)
{
    store(m_connectionRejected, rejected, &AppModel::connectionRejectedChanged);
}

void AppModel::requestEditor()
{
    ++m_editorRequest;
    emit editorRequestChanged();
}

void AppModel::requestQuickNote(std::optional<QString> text)
{
    store(m_quickNoteText, std::move(text), &AppModel::quickNoteTextChanged);
    ++m_quickNoteRequest;
    emit quickNoteRequestChanged();
}

void AppModel::requestMarker()
{
    ++m_markerRequest;
    emit markerRequestChanged();
}

void AppModel::setPresentingBoardPage(bool presenting)
{
    store(m_isPresentingBoardPage, presenting, &AppModel::isPresentingBoardPageChanged);
}

// ---- names and steps ----------------------------------------------------------------

bool AppModel::isSameName(const QString &lhs, const QString &rhs)
{
    return QString::compare(lhs.trimmed(), rhs.trimmed(), Qt::CaseInsensitive) == 0;
}

QHash<PartnerID, QString> AppModel::names(PartnerID me, const QString &mine, const QString &theirs)
{
    QHash<PartnerID, QString> map;
    const QString myName = mine.trimmed();
    const QString theirName = theirs.trimmed();
    if (!myName.isEmpty())
        map.insert(me, myName);
    if (!theirName.isEmpty() && !isSameName(theirName, myName))
        map.insert(other(me), theirName);
    return map;
}

std::optional<AppModel::OnboardingStep> AppModel::onboardingStep(const QString &text)
{
    for (OnboardingStep step :
         {OnboardingStep::bringThemOver, OnboardingStep::welcome, OnboardingStep::makeItYours}) {
        if (toString(step) == text)
            return step;
    }
    return std::nullopt;
}

QString AppModel::toString(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::bringThemOver:
        return QStringLiteral("bringThemOver");
    case OnboardingStep::welcome:
        return QStringLiteral("welcome");
    case OnboardingStep::makeItYours:
        return QStringLiteral("makeItYours");
    }
    return {};
}

// ---- room messages ------------------------------------------------------------------

void AppModel::refreshDesktop()
{
    if (m_wallpaper)
        m_wallpaper->refresh();
}

void AppModel::afterLiveChange()
{
    m_editor->setLiveItemIds(idsOf(m_board));
    if (m_boardStore)
        m_boardStore->save(m_board);
    refreshDesktop();
}

std::vector<Op> AppModel::unacknowledgedOps() const
{
    std::vector<Op> ops;
    if (m_syncClient)
        ops = m_syncClient->pendingOps();
    for (const HeldBatch &batch : m_heldBatches)
        ops.insert(ops.end(), batch.ops.begin(), batch.ops.end());
    return ops;
}

void AppModel::adopt(const Board &board)
{
    // This computer's batches the room has not acknowledged yet go back on
    // top: the adopted board may predate them, and without them the person's
    // own edits would vanish until the room relays its ack. Last writer wins,
    // so applying them again changes nothing when the board already has them.
    const std::vector<Op> mine = unacknowledgedOps();
    setBoard(mine.empty() ? board : BoardLogic::apply(mine, board, now()).board);
    afterLiveChange();
}

QCoro::Task<> AppModel::refreshPendingCount()
{
    const QPointer<AppModel> self(this);
    qint64 count = static_cast<qint64>(m_heldBatches.size());
    if (auto client = m_syncClient) {
        const qsizetype pending = co_await client->pendingCount();
        if (!self)
            co_return;
        count = pending + static_cast<qint64>(m_heldBatches.size());
    }
    setPendingBatches(count);
}

void AppModel::handle(const ServerMessage &message)
{
    if (const auto *welcome = message.as<ServerMessage::Welcome>()) {
        m_welcomedGeneration = m_clientGeneration;
        adopt(welcome->board);
        if (m_presence.online != setOf(welcome->roster)) {
            m_presence.online = setOf(welcome->roster);
            emit presenceChanged();
        }
        setConnection(ConnectionState::connected());
        adoptPaired(welcome->paired);
        adoptNames(welcome->names);
        republishPresence();
        refreshDesktop();
    } else if (const auto *roster = message.as<ServerMessage::Roster>()) {
        const bool wasOnline = m_presence.isOnline(partner());
        if (m_presence.online != setOf(roster->online)) {
            m_presence.online = setOf(roster->online);
            emit presenceChanged();
        }
        adoptPaired(roster->paired);
        adoptNames(roster->names);
        if (!wasOnline && m_presence.isOnline(partner())) {
            refreshDesktop();
            republishPresence();
        }
    } else if (const auto *ops = message.as<ServerMessage::Ops>()) {
        apply(ops->ops, ops->author);
    } else if (message.as<ServerMessage::Ack>()) {
        background([self = QPointer<AppModel>(this)](CancellationToken) -> QCoro::Task<> {
            if (self)
                co_await self->refreshPendingCount();
        });
    } else if (const auto *presence = message.as<ServerMessage::Presence>()) {
        if (presence->nowPlaying)
            m_presence.nowPlaying.insert(presence->from, *presence->nowPlaying);
        else
            m_presence.nowPlaying.remove(presence->from);
        if (presence->here)
            m_presence.here.insert(presence->from, *presence->here);
        else
            m_presence.here.remove(presence->from);
        emit presenceChanged();
        refreshDesktop();
    } else if (const auto *calendar = message.as<ServerMessage::Calendar>()) {
        m_presence.calendarUnavailable = false;
        m_presence.calendarStatus.insert(calendar->slot, calendar->status);
        if (calendar->day)
            m_presence.calendar.insert(calendar->slot, *calendar->day);
        else
            m_presence.calendar.remove(calendar->slot);
        emit presenceChanged();
        refreshDesktop();
    } else if (const auto *thread = message.as<ServerMessage::Thread>()) {
        const Board previous = m_board;
        m_board.threadTiedAt = thread->threadTiedAt;
        emit boardChanged();
        afterBoardStore(previous);
        if (m_boardStore)
            m_boardStore->save(m_board);
        refreshDesktop();
    } else if (const auto *error = message.as<ServerMessage::Error>()) {
        switch (error->code.kind()) {
        case ServerErrorCode::Kind::badMessage:
            qCCritical(lcApp).noquote()
                << QStringLiteral("the room could not read a frame: %1").arg(error->message);
            break;
        case ServerErrorCode::Kind::unauthorized:
            qCCritical(lcApp).noquote() << QStringLiteral("the room no longer knows this mac's token");
            store(m_connectionRejected, true, &AppModel::connectionRejectedChanged);
            if (!m_presence.online.isEmpty()) {
                m_presence.online.clear();
                emit presenceChanged();
            }
            break;
        default:
            qCCritical(lcApp).noquote()
                << QStringLiteral("room error %1: %2").arg(error->code.rawValue(), error->message);
            break;
        }
    }
}

void AppModel::adoptPaired(const std::vector<PartnerID> &pairedList)
{
    const QSet<PartnerID> paired = setOf(pairedList);
    if (paired == m_presence.paired)
        return;
    const bool partnerWasPaired = m_presence.paired.contains(partner());
    m_presence.paired = paired;
    if (!paired.contains(partner())) {
        m_presence.here.remove(partner());
        m_presence.nowPlaying.remove(partner());
        m_presence.calendar.remove(partner());
        m_presence.calendarStatus.remove(partner());
        setPartnerDisplayName(QString());
        emit presenceChanged();
        setPartnerNames(names(mySlot(), m_myDisplayName, QString()));
    } else {
        emit presenceChanged();
        if (!partnerWasPaired) {
            if (m_env.partnerArrived)
                m_env.partnerArrived();
            if (m_onboarding == OnboardingStep::bringThemOver)
                setOnboarding(OnboardingStep::makeItYours);
        }
    }
    refreshDesktop();
}

void AppModel::adoptNames(const SlotNames &slotNames)
{
    if (slotNames.isEmpty())
        return;
    if (m_myDisplayName.isEmpty()) {
        const auto mine = slotNames[mySlot()];
        if (mine && !mine->isEmpty())
            setMyDisplayName(*mine);
    }
    const auto heard = slotNames[partner()];
    const QString theirs = heard.value_or(m_partnerDisplayName);
    const auto map = names(mySlot(), m_myDisplayName, theirs);
    if (heard && !heard->isEmpty() && map.value(partner()) == *heard && m_partnerDisplayName != *heard)
        rememberPartnerName(*heard);
    if (map != m_partnerNames)
        setPartnerNames(map);
}

void AppModel::republishPresence()
{
    background([self = QPointer<AppModel>(this)](CancellationToken) -> QCoro::Task<> {
        if (!self || !self->m_syncClient)
            co_return;
        const auto client = self->m_syncClient;
        const PartnerID me = self->mySlot();
        const auto nowPlaying = self->m_presence.nowPlaying.contains(me)
                                    ? std::optional(self->m_presence.nowPlaying.value(me))
                                    : std::nullopt;
        const auto here = self->m_presence.here.contains(me) ? std::optional(self->m_presence.here.value(me))
                                                             : std::nullopt;
        co_await client->sendPresence(nowPlaying, here, Activity::idle);
    });
}

// ---- applying batches from the room -------------------------------------------------

void AppModel::apply(const std::vector<Op> &ops, PartnerID author)
{
    const Date cutoff = now().addingSeconds(fallWindow);
    std::vector<Op> falls;
    for (const Op &op : ops) {
        const auto *deletion = op.asDelete();
        if (!deletion || m_falling.contains(deletion->itemId))
            continue;
        const BoardItem *item = m_board.item(deletion->itemId);
        if (!item || !item->payload.note())
            continue;
        const auto expires = item->payload.note()->expiresAt;
        if (expires && *expires <= cutoff)
            falls.push_back(op);
    }
    if (!falls.empty()) {
        background([self = QPointer<AppModel>(this), falls](CancellationToken token) -> QCoro::Task<> {
            if (self)
                co_await self->fall(falls, self->now(), token);
        });
    }

    std::vector<Op> rest;
    for (const Op &op : ops) {
        if (std::find(falls.begin(), falls.end(), op) == falls.end())
            rest.push_back(op);
    }
    if (rest.empty())
        return;

    const BoardLogic::ApplyResult result = BoardLogic::apply(rest, m_board, now());
    setBoard(result.board);
    m_editor->setLiveItemIds(idsOf(m_board));
    if (m_boardStore)
        m_boardStore->save(m_board);

    if (author == partner()) {
        std::vector<BoardItem> arrivals;
        for (const Op &op : result.applied) {
            if (const auto *upsert = op.asUpsert())
                arrivals.push_back(upsert->item);
        }
        if (!arrivals.empty()) {
            for (const BoardItem &item : arrivals)
                m_arriving.insert(item.id);
            emit arrivingChanged();
            m_arrivalClearTask.cancel();
            store(m_arrivalClearTask,
                  spawn([self = QPointer<AppModel>(this),
                         sleeper = m_env.sleeper](CancellationToken token) -> QCoro::Task<> {
                      try {
                          co_await sleeper->sleep(arrivalHold, token);
                      } catch (const CancellationError &) {
                          co_return;
                      }
                      if (self && !token.isCancelled())
                          self->store(self->m_arriving, QSet<QUuid>(), &AppModel::arrivingChanged);
                  }),
                  &AppModel::arrivalClearTaskChanged);
            if (m_env.notifyAbout)
                m_env.notifyAbout(arrivals);
        }
    }
    refreshDesktop();
}

QCoro::Task<> AppModel::fall(std::vector<Op> ops, Date at, CancellationToken token)
{
    const QPointer<AppModel> self(this);
    const auto sleeper = m_env.sleeper;
    QSet<QUuid> ids;
    for (const Op &op : ops) {
        if (const auto id = op.itemId())
            ids.insert(*id);
    }
    m_falling.unite(ids);
    emit fallingChanged();
    refreshDesktop();

    try {
        co_await sleeper->sleep(fallPause, token);
    } catch (const CancellationError &) {
        // A cancelled pause ends early; the notes still come down.
    }
    if (!self)
        co_return;

    for (const QUuid &id : ids)
        m_editor->dropStaged(id);
    setBoard(BoardLogic::apply(ops, m_board, at).board);
    m_editor->setLiveItemIds(idsOf(m_board));
    m_falling.subtract(ids);
    emit fallingChanged();
    if (m_boardStore)
        m_boardStore->save(m_board);
    refreshDesktop();
}

// ---- note expiry --------------------------------------------------------------------

void AppModel::scheduleExpiry(std::optional<double> delay)
{
    m_expiryTask.cancel();
    const auto next = m_board.nextExpiry();
    if (!next)
        return;
    const double wait = delay.value_or(next->secondsSince(now()));
    m_expiryTask = spawn([self = QPointer<AppModel>(this), sleeper = m_env.sleeper,
                          wait](CancellationToken token) -> QCoro::Task<> {
        if (wait > 0) {
            try {
                co_await sleeper->sleep(wait, token);
            } catch (const CancellationError &) {
                co_return;
            }
        }
        if (token.isCancelled() || !self)
            co_return;
        co_await self->bringDownExpiredNotes(token);
    });
}

QCoro::Task<> AppModel::bringDownExpiredNotes(CancellationToken token)
{
    const Date at = now();
    std::vector<Op> due;
    for (const Op &op : BoardLogic::expiryOps(m_board, at)) {
        const auto id = op.itemId();
        if (id && m_editor->writing() != *id && !m_falling.contains(*id))
            due.push_back(op);
    }
    if (due.empty()) {
        scheduleExpiry(expiryRecheck);
        co_return;
    }
    co_await fall(due, at, token);
}

// ---- sending ------------------------------------------------------------------------

void AppModel::applyLocal(const std::vector<Op> &ops)
{
    setBoard(BoardLogic::apply(ops, m_board, now()).board);
    afterLiveChange();
}

void AppModel::installMedia()
{
    m_media = new AppMedia(*this, m_env.paths, m_env.defaults, m_env.network, m_env.clock);
    // The seams a test has not taken go to the model's own pictures.
    if (!m_env.notifyAbout)
        m_env.notifyAbout = [this](const std::vector<BoardItem> &items) { m_media->notifyAbout(items); };
    if (!m_env.uploadUnsentPictures) {
        m_env.uploadUnsentPictures = [media =
                                          QPointer<AppMedia>(m_media)](std::vector<Op> ops) -> QCoro::Task<> {
            if (media)
                co_await media->uploads().uploadUnsentPictures(std::move(ops));
        };
    }
}

void AppModel::hold(std::vector<Op> ops)
{
    m_heldBatches.push_back(HeldBatch{QUuid::createUuid(), std::move(ops)});
    setPendingBatches(m_pendingBatches + 1);
}

QCoro::Task<> AppModel::sendDraft()
{
    const QPointer<AppModel> self(this);
    std::vector<Op> ops = BoardLogic::droppingExpired(m_editor->takeDraft(), now());
    if (ops.empty())
        co_return;
    if (m_env.uploadUnsentPictures) {
        co_await m_env.uploadUnsentPictures(ops);
        if (!self)
            co_return;
    }
    applyLocal(ops);

    const auto client = m_syncClient;
    if (!client) {
        // With a token the batch waits for the next client; without one the
        // board is this computer's own and there is nobody to send it to.
        if (m_token)
            hold(ops);
        store(m_lastSendQueued, true, &AppModel::lastSendQueuedChanged);
        co_return;
    }
    bool transmitted = false;
    try {
        const SendOutcome outcome = co_await client->send(ops, QUuid::createUuid());
        transmitted = outcome.isTransmitted();
    } catch (const std::exception &) {
        // The outbox would not take it: as good as not sent.
    }
    if (!self)
        co_return;
    store(m_lastSendQueued, !transmitted, &AppModel::lastSendQueuedChanged);
    co_await refreshPendingCount();
}

QCoro::Task<> AppModel::sendNow(std::vector<Op> ops)
{
    const QPointer<AppModel> self(this);
    applyLocal(ops);
    const auto client = m_syncClient;
    if (!client) {
        if (m_token)
            hold(std::move(ops));
        co_return;
    }
    try {
        co_await client->send(ops, QUuid::createUuid());
    } catch (const std::exception &) {
    }
    if (self)
        co_await refreshPendingCount();
}

void AppModel::sendSoon(std::vector<Op> ops)
{
    background([self = QPointer<AppModel>(this), ops = std::move(ops)](CancellationToken) -> QCoro::Task<> {
        if (self)
            co_await self->sendNow(ops);
    });
}

std::optional<BoardItem> AppModel::stamped(const BoardItem &item, Date at, bool keepUp) const
{
    const NotePayload *note = item.payload.note();
    if (!note)
        return std::nullopt;
    NotePayload changed = *note;
    if (keepUp)
        changed.expiresAt.reset();
    else
        changed.expiresAt = Wire::truncatedToMilliseconds(at.addingSeconds(noteLifetime));
    BoardItem copy = item;
    copy.payload = std::move(changed);
    copy.updatedAt = at;
    copy.author = mySlot();
    return copy;
}

void AppModel::keep(const QUuid &itemId, bool keepUp)
{
    const Date at = Wire::truncatedToMilliseconds(now());
    const BoardItem *live = m_board.item(itemId);
    if (live && live->payload.note()) {
        sendSoon({Op::upsert(*stamped(*live, at, keepUp))});
        const Board shown = m_editor->projected(m_board);
        const BoardItem *staged = shown.item(itemId);
        if (staged && m_editor->stagedItemIds().contains(itemId) && staged->payload.note())
            // A millisecond newer than the copy sent now, so it still wins when it is sent.
            m_editor->restage(
                *stamped(*staged, Wire::truncatedToMilliseconds(at.addingSeconds(0.001)), keepUp));
        return;
    }
    const Board shown = m_editor->projected(m_board);
    if (const BoardItem *staged = shown.item(itemId); staged && staged->payload.note())
        m_editor->stageUpsert(*stamped(*staged, at, keepUp), true);
}

// ---- block card ---------------------------------------------------------------------

std::optional<BoardItem> AppModel::blockCard() const
{
    const Board shown = m_editor->projected(m_board);
    for (const BoardItem &item : shown.items) {
        if (item.kind() == ItemKind::pomodoro)
            return item;
    }
    return std::nullopt;
}

void AppModel::block(const BlockAction &action, const BoardItem &card)
{
    const PomodoroPayload *old = card.payload.pomodoro();
    if (!old)
        return;
    const Date at = now();
    const PartnerID me = mySlot();
    const PomodoroPayload changed = std::visit(
        [&](const auto &kind) -> PomodoroPayload {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, BlockAction::Start>)
                return PomodoroRules::started(kind.minutes, me, at);
            else if constexpr (std::is_same_v<Kind, BlockAction::Join>)
                return PomodoroRules::joined(*old, me, at);
            else if constexpr (std::is_same_v<Kind, BlockAction::CoolDown>)
                return PomodoroRules::coolingDown(me, at);
            else
                return PomodoroRules::rested(*old);
        },
        action.value);
    if (changed == *old)
        return;
    BoardItem updated = card;
    updated.payload = changed;
    updated.author = me;
    updated.updatedAt = Wire::truncatedToMilliseconds(at);
    m_editor->dropStaged(card.id);
    sendSoon({Op::upsert(updated)});
}

std::optional<std::pair<QString, BoardItem>> AppModel::blockToJoin() const
{
    const auto card = blockCard();
    if (!card)
        return std::nullopt;
    const PomodoroPayload *payload = card->payload.pomodoro();
    if (!payload || payload->phase != PomodoroPhase::block || PomodoroRules::isShared(*payload) ||
        PomodoroRules::face(*payload, now()) != PomodoroFace::running || !payload->startedBy ||
        *payload->startedBy == mySlot())
        return std::nullopt;
    return std::pair{m_presence.name(*payload->startedBy), *card};
}

bool AppModel::blockHasRung() const
{
    const auto card = blockCard();
    const PomodoroPayload *payload = card ? card->payload.pomodoro() : nullptr;
    return payload && PomodoroRules::face(*payload, now()) == PomodoroFace::rung;
}

void AppModel::blockRang(const BoardItem &card)
{
    const PomodoroPayload *payload = card.payload.pomodoro();
    if (!payload)
        return;
    const auto ends = PomodoroRules::endsAt(*payload);
    if (!ends || m_lastBlockRang == ends)
        return;
    store(m_lastBlockRang, ends, &AppModel::lastBlockRangChanged);
    if (PomodoroRules::includes(*payload, mySlot()) && m_env.ringBell)
        m_env.ringBell();
}

} // namespace quillet
