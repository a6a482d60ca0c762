// The application model: what it stands on, its construction and lifecycle,
// and the stores of its observed fields. The session, room messages, sending
// and the block card live in the app_model_*.cpp files beside this one.

#include "app_model.h"

#include "app/media/app_media.h"
#include "app/model/editor_model.h"
#include "app/pairing/board_membership.h"
#include "app/support/local_board.h"
#include "app/support/secret_service_keychain.h"
#include "core/app_folder.h"
#include "core/logic/board_logic.h"
#include "core/presence/music_watcher.h"
#include "core/support/logging.h"
#include "core/support/system_sleeper_holder.h"
#include "core/sync/sync_client.h"

#include <QPointer>

namespace quillet {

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
    // A send asked for while notes were being kept goes once the last is in.
    QObject::connect(m_editor, &EditorModel::keepingChanged, this, [this] {
        if (m_editor->isKeeping() || !m_sendWaitsForKeeping)
            return;
        background([self = QPointer<AppModel>(this)](CancellationToken) -> QCoro::Task<> {
            if (self)
                co_await self->sendDraft();
        });
    });
    m_env.paths.ensureDirectories();
    // Before this process writes anything there: what a crash cut short.
    m_env.paths.removeLeftovers();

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
            if (!self)
                co_return;
            // Pairing may have set a newer link while the keyring answered.
            if (!self->m_boardLink)
                self->store(self->m_boardLink, link, &AppModel::boardLinkChanged);
            self->store(self->m_linkKnown, true, &AppModel::boardLinkKnownChanged);
            self->settleWhenKnown();
        });
}

AppModel::~AppModel()
{
    for (const TaskHandle<> &task : m_background)
        task.cancel();
    m_messageTask.cancel();
    m_expiryTask.cancel();
    m_arrivalClearTask.cancel();
    m_relayShowTask.cancel();
    m_heldFlushTask.cancel();
    stopPresence();
    if (m_syncClient)
        m_syncClient->shutdown();
    if (m_boardStore)
        m_boardStore->waitForWrites(); // the last board reaches the disk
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

    // Settling from the first moment: what the first-run card shows depends
    // on answers still to come (a token, a link to come back by, an invite).
    m_startSettling = true;
    updateSettling();
    background(
        [self = QPointer<AppModel>(this), sleeper = m_env.sleeper](CancellationToken token) -> QCoro::Task<> {
            if (!self)
                co_return;
            co_await self->restoreSession();
            if (!self)
                co_return;
            self->m_sessionKnown = true;
            self->settleWhenKnown();
            if (!self->m_startSettling)
                co_return;
            try {
                co_await sleeper->sleep(linkWaitLongest, token);
            } catch (const CancellationError &) {
                co_return;
            }
            if (!self || !self->m_startSettling)
                co_return;
            qCWarning(lcApp).noquote()
                << QStringLiteral("the keyring has not told the board link; settled without it");
            self->m_startSettling = false;
            self->updateSettling();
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
    if (m_sendWaitsForKeeping) {
        // A send asked for while a note was still being kept would go once
        // the note is in, but after the end nothing sends it: the draft goes
        // now, its note as the page last reported it, held for the next start.
        store(m_sendWaitsForKeeping, false, &AppModel::sendWaitsForKeepingChanged);
        std::vector<Op> ops = BoardLogic::droppingExpired(m_editor->takeDraft(), now());
        if (!ops.empty() && m_token) {
            // Held first: the board file waits until the held file has them.
            hold(ops);
            applyLocal(ops);
        }
    }
    if (!m_heldBatches.empty()) {
        // Held batches not yet on disk are written now, whatever the wait:
        // after the quit nothing else would.
        if (!heldBatchesKept() && m_heldFile) {
            const quint64 version = ++m_heldVersion;
            heldBatchesWritten(m_heldFile->keep(heldAsOutbox(), version), version);
        }
        if (!m_toldHeldOnQuit) {
            m_toldHeldOnQuit = true;
            const QString where =
                heldBatchesKept() ? QStringLiteral(" (kept in %1)").arg(m_heldKeptAt) : QString();
            qCWarning(lcApp).noquote()
                << QStringLiteral("quitting with held changes: %1%2").arg(quitNotice(), where);
        }
    }
    // The room's last batches reach the board file, shown or not.
    if (m_relayShowDue)
        saveBoard();
    if (m_boardStore)
        m_boardStore->waitForWrites();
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

// ---- stores and after-store actions -------------------------------------------------

void AppModel::setBoard(Board board)
{
    // Only the old board's next expiry is needed afterwards, not a copy of it.
    const std::optional<Date> previousExpiry = m_board.nextExpiry();
    store(m_board, std::move(board), &AppModel::boardChanged);
    afterBoardStore(previousExpiry);
}

void AppModel::afterBoardStore(std::optional<Date> previousExpiry)
{
    if (previousExpiry != m_board.nextExpiry())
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

AppModel::CoupleBond AppModel::bond() const
{
    CoupleBond bond;
    bond.m_model = this;
    bond.m_epoch = m_coupleEpoch;
    bond.m_coupleId = m_token ? m_token->coupleId() : QString();
    return bond;
}

void AppModel::setToken(std::optional<CoupleToken> token)
{
    const QString before = m_token ? m_token->coupleId() : QString();
    const QString after = token ? token->coupleId() : QString();
    if (before != after) {
        // Another couple, or none: what began for the one before is not this one's.
        ++m_coupleEpoch;
        store(m_sendWaitsForKeeping, false, &AppModel::sendWaitsForKeepingChanged);
    }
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

void AppModel::requestJoinCard()
{
    if (m_token && m_membership->pairing().kind == BoardMembership::PairingPhase::Kind::choosing)
        setPresentingBoardPage(true);
    ++m_joinCardRequest;
    emit joinCardRequestChanged();
    requestEditor();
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
} // namespace quillet
