#pragma once

#include "app/support/board_store.h"
#include "app/support/contact_card.h"
#include "app/support/held_batch_file.h"
#include "app/support/keychain_store.h"
#include "app/support/permissions.h"
#include "app_environment.h"
#include "core/model/board.h"
#include "core/protocol/couple_token.h"
#include "core/protocol/server_message.h"
#include "core/support/task_handle.h"
#include "core/sync/connection_state.h"
#include "core/sync/send_outcome.h"
#include "editor_model.h"
#include "location_coordinator.h"
#include "widgets/board/board_presence.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quillet {

class SyncClient;
class MusicWatcher;
class WeatherFetching;
class BoardMembership;
class AppMedia;

// The one application model: the session (device token, room client,
// connection flags), the live board as the room last confirmed it, the
// presence the board views draw, the requests views watch, and the editor's
// draft. Lives on the GUI thread. Every observed field has its own change
// signal, emitted only when a store changes the value; a field's after-store
// action runs on every store.
class AppModel : public QObject {
    Q_OBJECT
public:
    // The steps of the onboarding overlay; texts as stored.
    enum class OnboardingStep { bringThemOver, welcome, makeItYours };

    // What a person does to the block card.
    struct BlockAction {
        struct Start {
            qint64 minutes = 25;
        };
        struct Join {};
        struct CoolDown {};
        struct Done {};
        std::variant<Start, Join, CoolDown, Done> value;

        static BlockAction start(qint64 minutes) { return {Start{minutes}}; }
        static BlockAction join() { return {Join{}}; }
        static BlockAction coolDown() { return {CoolDown{}}; }
        static BlockAction done() { return {Done{}}; }
    };

    static constexpr double keychainRetryDelay = 2;
    // How long the start's settling waits for the keyring's board link once
    // the session is known: a keyring that never answers must not leave the
    // first-run card finding the board for ever.
    static constexpr double linkWaitLongest = 5;
    // How long, and how many, a run of the room's batches may gather before
    // it goes on the board and the event loop gets its turn.
    static constexpr qint64 relaySliceMs = 30;
    static constexpr qsizetype relayRunLimit = 400;
    // While the room's batches keep coming, the board they make is shown
    // (redrawn, saved, put on the desktop, its arrivals told) at most this
    // often; the first run after a quiet spell is shown at once. A redraw
    // costs far more than a run, so a flood keeps the app answering and
    // goes on the board as fast as it arrives.
    static constexpr qint64 relayShowIntervalMs = 250;
    static constexpr int keychainReads = 5;
    static constexpr double fallWindow = 30;
    static constexpr double fallPause = 0.85;
    static constexpr double arrivalHold = 2;
    static constexpr double expiryRecheck = 60;
    static constexpr double noteLifetime = 86400;
    // Presence goes out after this quiet period (continuous clock).
    static constexpr double presenceCoalescing = 0.25;
    // A place's weather older than this is fetched again.
    static constexpr double weatherLifetime = 10800;
    // The window key waits this many times this long for a token.
    static constexpr int windowKeyChecks = 40;
    static constexpr double windowKeyCheckInterval = 0.5;
    // Opening the outbox again, or writing held batches to it, after it
    // refused: 1 s doubling to a minute.
    static constexpr double outboxRetryFirst = 1;
    static constexpr double outboxRetryLongest = 60;

    // What a continuation that waits began for: the session's couple then
    // (none without a token) and the board shown for it. Taken before the
    // wait and asked after every one: once this computer joined another
    // couple or left, what the continuation carries must not reach the board
    // or the room now current. An edit is then kept for its own couple
    // (keepForCouple); anything else it carries is dropped.
    class CoupleBond {
    public:
        CoupleBond() = default;
        // The model is still there, on the same couple and board.
        bool holds() const { return m_model && m_model->m_coupleEpoch == m_epoch; }
        // The couple it began for; empty when there was none.
        const QString &coupleId() const { return m_coupleId; }

    private:
        friend class AppModel;
        QPointer<const AppModel> m_model;
        quint64 m_epoch = 0;
        QString m_coupleId;
    };
    CoupleBond bond() const;

    explicit AppModel(AppEnvironment environment, QObject *parent = nullptr);
    ~AppModel() override;

    // What the model stands on (the settings, the clocks), for the views over it.
    const AppEnvironment &environment() const { return m_env; }

    // ---- lifecycle ----
    // The launch sequence: desktop windows, the login offer, then the session
    // restore in a task of its own.
    void start();
    // Stops the long-lived work; safe to run more than once.
    void shutdown();

    // ---- session ----
    // The "serverURL" setting when it parses as an http(s) URL, else the default.
    QUrl serverURL() const;
    QCoro::Task<> restoreSession();
    // The first-run card's "try again".
    void retryKeychain();
    QCoro::Task<> attemptHandoff();
    // Opens the room session of the current token (retiring the previous client).
    void connect();
    // Takes a token as this computer's session: slot, names, the couple's
    // snapshot (or saves the current board as it), then connect(). What session
    // restore does once a token parsed, and what pairing calls with a new one.
    // The token, slot and names are taken at once; the snapshot is read off
    // the GUI thread, and the task ends once it is adopted and connect() ran
    // (or another session was taken meanwhile).
    QCoro::Task<> adoptSession(CoupleToken token);
    // This computer left the board: the connection goes back to idle and the
    // room client is dropped.
    void unlink();
    // The current room client, if any, is shut down in the background and
    // no longer this model's.
    void retireSyncClient();

    // ---- board ----
    // Takes a whole board as the live board (then puts this computer's batches
    // still waiting for the room's ack back on top), saves and redraws it.
    void adopt(const Board &board);
    QCoro::Task<> refreshPendingCount();

    // ---- sending ----
    // Sends the draft; asked while notes are still being kept, it waits for
    // their final text and then sends once.
    QCoro::Task<> sendDraft();
    bool sendWaitsForKeeping() const { return m_sendWaitsForKeeping; }
    // Keeps a note up (true) or lets it come down a day from now (false).
    void keep(const QUuid &itemId, bool keepUp);

    // ---- block card ----
    std::optional<BoardItem> blockCard() const;
    void block(const BlockAction &action, const BoardItem &card);
    // The starter's name and the card, when the other person's block can be joined.
    std::optional<std::pair<QString, BoardItem>> blockToJoin() const;
    bool blockHasRung() const;
    void blockRang(const BoardItem &card);

    // ---- presence, calendar, window key, faces (app_model_presence.cpp) ----
    Permissions &permissions() const { return *m_permissions; }
    LocationCoordinator &location() const { return *m_location; }
    MusicWatcher &musicWatcher() const { return *m_musicWatcher; }
    const TaskHandle<> &musicTask() const { return m_musicTask; }
    const TaskHandle<> &weatherTask() const { return m_weatherTask; }
    const TaskHandle<> &presenceCoalesceTask() const { return m_presenceCoalesceTask; }
    // The day page's "connect": the server links the calendar in the browser.
    QCoro::Task<> connectCalendar();
    // The map-tiles key of the window views, once a token is there (about 20 s at most).
    QCoro::Task<std::optional<QString>> windowKey();
    // Opening or closing my window starts or stops location sharing.
    void openMyWindow();
    void closeMyWindow();
    void openLocationPrivacySettings();
    // Reloads my face (and theirs, where a card for their name exists).
    void refreshFaces();
    ContactCard::Access contactsAccess() const { return m_contactsAccess; }
    void setContactsAccess(ContactCard::Access access);
    ContactCard contactCard() const;

    // ---- pairing and board membership ----
    BoardMembership &membership() { return *m_membership; }
    const BoardMembership &membership() const { return *m_membership; }

    // ---- pictures, the image store, uploads and change notifications ----
    AppMedia &media() { return *m_media; }
    const AppMedia &media() const { return *m_media; }

    // ---- requests that views watch ----
    // Opens the editor window.
    void requestEditor();
    // Opens the editor window where a join from a link shows its progress and
    // outcome: the first-run card's join step while this computer holds no
    // token; with one, the page about the two of you once the join asks
    // which person this computer is.
    void requestJoinCard();
    // Asks the editor to open the quick-note composer, with a text to start from.
    void requestQuickNote(std::optional<QString> text = std::nullopt);
    // Asks the editor to pick up the marker.
    void requestMarker();
    void setPresentingBoardPage(bool presenting);

    // ---- fields ----
    const std::optional<CoupleToken> &token() const { return m_token; }
    const Board &board() const { return m_board; }
    const BoardPresence &presence() const { return m_presence; }
    const ConnectionState &connection() const { return m_connection; }
    qint64 pendingBatches() const { return m_pendingBatches; }
    bool lastSendQueued() const { return m_lastSendQueued; }
    EditorModel &editor() { return *m_editor; }
    const EditorModel &editor() const { return *m_editor; }
    const QSet<QUuid> &arriving() const { return m_arriving; }
    const QSet<QUuid> &falling() const { return m_falling; }
    bool showsBoardOnDesktop() const { return m_showsBoardOnDesktop; }
    void setShowsBoardOnDesktop(bool on);
    const QHash<PartnerID, QString> &partnerNames() const { return m_partnerNames; }
    void setPartnerNames(QHash<PartnerID, QString> names);
    const std::shared_ptr<SyncClient> &syncClient() const { return m_syncClient; }
    DesktopWindows *wallpaper() const { return m_wallpaper.get(); }
    const TaskHandle<> &messageTask() const { return m_messageTask; }
    const TaskHandle<> &arrivalClearTask() const { return m_arrivalClearTask; }
    const TaskHandle<> &expiryTask() const { return m_expiryTask; }
    const std::optional<BoardStore> &boardStore() const { return m_boardStore; }
    qint64 quickNoteRequest() const { return m_quickNoteRequest; }
    qint64 markerRequest() const { return m_markerRequest; }
    qint64 editorRequest() const { return m_editorRequest; }
    qint64 joinCardRequest() const { return m_joinCardRequest; }
    const std::optional<QString> &quickNoteText() const { return m_quickNoteText; }
    bool isPresentingBoardPage() const { return m_isPresentingBoardPage; }
    std::optional<OnboardingStep> onboarding() const { return m_onboarding; }
    void setOnboarding(std::optional<OnboardingStep> step);
    const std::optional<KeychainStore::BoardLink> &boardLink() const { return m_boardLink; }
    // Whether the keyring has told the board link it keeps (or that it keeps
    // none): until then, what boardLink says of a way back may still change.
    bool boardLinkKnown() const { return m_linkKnown; }
    // The link as pairing keeps or replaces it (writing the keyring item is pairing's).
    void setBoardLink(std::optional<KeychainStore::BoardLink> link);
    const QString &myDisplayName() const { return m_myDisplayName; }
    void setMyDisplayName(const QString &name);
    const QString &partnerDisplayName() const { return m_partnerDisplayName; }
    // A name heard from the room for the other person.
    void rememberPartnerName(const QString &name);
    // From the start until this computer knows what it holds (the keyring's
    // token and board link, and whether the server has an invite waiting for
    // it), and whenever a handoff is asked: the first-run card shows nothing
    // a person could aim at while what it would show may still change.
    bool isSettling() const { return m_isSettling; }
    // When the settling under way began, on the model's clock; none while
    // not settling. What is timed from the settling's start counts from
    // here, whenever it is asked (a card built or a task started late).
    const std::optional<Date> &settlingSince() const { return m_settlingSince; }
    // The model's clock: the one its timed rules count on.
    Date now() const { return m_env.clock->now(); }
    bool connectionRejected() const { return m_connectionRejected; }
    // Pairing with a new token, or dropping this computer's membership, clears it.
    void setConnectionRejected(bool rejected);
    bool keychainLocked() const { return m_keychainLocked; }
    // The outbox would not open or would not take a batch: this computer's
    // batches wait in memory (heldBatchCount) until it does.
    bool outboxTrouble() const { return m_outboxTrouble; }
    // The token pairing gave is held in memory only: the keyring has not
    // stored it yet (pairing keeps trying).
    bool tokenOnlyInMemory() const { return m_tokenOnlyInMemory; }
    const std::optional<Date> &lastBlockRang() const { return m_lastBlockRang; }

    // This computer's slot (a without a token) and the other person's.
    PartnerID mySlot() const { return m_token ? m_token->partner() : PartnerID::a; }
    PartnerID partner() const { return other(mySlot()); }

    // Batches sent while a token was known but no room client could be made,
    // or that the outbox refused; they go to the outbox as soon as it takes them.
    qsizetype heldBatchCount() const { return static_cast<qsizetype>(m_heldBatches.size()); }
    // Whether every held batch is on disk (HeldBatchFile), so that a quit or
    // a crash keeps it for the next start.
    bool heldBatchesKept() const { return m_heldBatches.empty() || m_heldKeptVersion >= m_heldAddedVersion; }
    // What quitting now means for the held batches, for a person; empty when
    // none is held.
    QString quitNotice() const;

    // ---- helpers shared with pairing ----
    // The slot-name map: my trimmed name for my slot, theirs for the other
    // slot unless it names the same person.
    static QHash<PartnerID, QString> names(PartnerID me, const QString &mine, const QString &theirs);
    static bool isSameName(const QString &lhs, const QString &rhs);
    static std::optional<OnboardingStep> onboardingStep(const QString &text);
    static QString toString(OnboardingStep step);

signals:
    void tokenChanged();
    void boardChanged();
    void presenceChanged();
    void connectionChanged();
    void pendingBatchesChanged();
    void lastSendQueuedChanged();
    void sendWaitsForKeepingChanged();
    void arrivingChanged();
    void fallingChanged();
    void showsBoardOnDesktopChanged();
    void partnerNamesChanged();
    void syncClientChanged();
    void wallpaperChanged();
    void messageTaskChanged();
    void arrivalClearTaskChanged();
    void boardStoreChanged();
    void quickNoteRequestChanged();
    void markerRequestChanged();
    void editorRequestChanged();
    void joinCardRequestChanged();
    void quickNoteTextChanged();
    void isPresentingBoardPageChanged();
    void onboardingChanged();
    void boardLinkChanged();
    void boardLinkKnownChanged();
    void myDisplayNameChanged();
    void partnerDisplayNameChanged();
    void isSettlingChanged();
    void connectionRejectedChanged();
    void keychainLockedChanged();
    void outboxTroubleChanged();
    void tokenOnlyInMemoryChanged();
    void lastBlockRangChanged();
    void contactsAccessChanged();

private:
    friend class BoardMembership; // the pairing flows set the session's fields

    struct HeldBatch {
        QUuid batchId;
        std::vector<Op> ops;
        Date createdAt;
    };

    // Stores a field and emits its signal when the value changed (defined below the class).
    template <class T> bool store(T &field, T value, void (AppModel::*signal)());
    // Starts a task whose handle nobody else keeps; the model keeps it until
    // it ends, and cancels what is left when the model goes.
    template <class F> void background(F &&body)
    {
        std::erase_if(m_background, [](const TaskHandle<> &task) { return task.isFinished(); });
        m_background.push_back(spawn(std::forward<F>(body)));
    }

    // ---- after-store actions and stores ----
    void setBoard(Board board);
    void afterBoardStore(std::optional<Date> previousExpiry);
    void setPresence(BoardPresence presence);
    void setConnection(ConnectionState state);
    void setPendingBatches(qint64 count);
    void setSyncClient(std::shared_ptr<SyncClient> client);
    void setToken(std::optional<CoupleToken> token);
    void setBoardStore(std::optional<BoardStore> store);
    void setPartnerDisplayName(const QString &name);

    // isSettling as what holds it says.
    void updateSettling();
    // Ends the start's settling once the session and the board link are both known.
    void settleWhenKnown();

    // Makes the model's pictures and plugs them into the seams left unset.
    void installMedia();

    // Starts the room session of a new client: its message and snapshot tasks.
    void startSession(std::shared_ptr<SyncClient> client);

    // ---- room messages ----
    // A message of `client`'s, with every message it sent before handled.
    void handle(const ServerMessage &message, const std::shared_ptr<SyncClient> &client);
    void adoptNames(const SlotNames &names);
    void adoptPaired(const std::vector<PartnerID> &paired);
    void republishPresence();
    void refreshDesktop();
    // The live board changed by this computer or the room: editor, snapshot, desktop.
    void afterLiveChange();
    // Batches of this computer whose ack this model has not handled yet, in
    // the order they were made: those on their way in the client's outbox
    // (from before this session or handed since), then the held batches.
    std::vector<std::vector<Op>> unacknowledgedBatches() const;
    // Saves the live board, unless a batch of this computer on it is not yet
    // on disk (in the outbox or the held batches' file): the save then waits
    // for it, so the board file never shows an edit a crash would lose.
    void saveBoard();
    // A batch became durable or a hand-over ended: the waiting save, if it may go now.
    void settleBoardSave();
    static QSet<QUuid> idsOf(const Board &board);

    // ---- presence publishing (app_model_presence.cpp) ----
    void setUpPresence();
    void startPresence();
    void stopPresence();
    // Re-reads notifications, then the players' consent.
    void refreshPermissions();
    void startMusic();
    void publish(std::optional<NowPlaying> nowPlaying);
    void publish(std::optional<Here> here);
    void refreshWeather();
    std::shared_ptr<WeatherFetching> weatherFetcher() const;
    void sendPresence();
    std::optional<NowPlaying> myNowPlaying() const;
    std::optional<Here> myHere() const;
    void setCalendarStatus(CalendarStatus status);

    // ---- batches ----
    // Applies the room's batches, in order, to the live board in one step:
    // one save and one redraw for the lot.
    void apply(std::vector<ServerMessage::Ops> batches);
    // Shows the board the room's batches made, now or once
    // relayShowIntervalMs has passed since the last showing.
    void showRelayedBoard();
    void showRelayedBoardNow();
    QCoro::Task<> fall(std::vector<Op> ops, Date at, CancellationToken token);

    // ---- expiry ----
    void scheduleExpiry(std::optional<double> delay);
    QCoro::Task<> bringDownExpiredNotes(CancellationToken token);

    // ---- sending ----
    QCoro::Task<> sendNow(std::vector<Op> ops);
    // sendNow in a task of its own, after the caller returns, for the couple
    // of now.
    void sendSoon(std::vector<Op> ops);
    // Applies a batch of this computer to the live board and saves and redraws it.
    void applyLocal(const std::vector<Op> &ops);
    // applyLocal, then hand; the board is saved once the batch is on disk.
    QCoro::Task<std::optional<SendOutcome>> applyAndHand(std::vector<Op> ops);
    // Hands a batch of this computer to the room client. With no client, or
    // with batches still held (they go first), or when the outbox refuses it,
    // the batch is held; returns the client's outcome when it took the batch.
    QCoro::Task<std::optional<SendOutcome>> hand(std::vector<Op> ops);
    // Keeps a batch for the outbox; what sending does with a token but no
    // client, or when the outbox would not take it.
    void hold(std::vector<Op> ops, QUuid batchId = QUuid::createUuid());
    // An edit made for a couple this computer is no longer on: it goes to
    // that couple's outbox (its held file when the outbox will not take it),
    // so it is sent if this computer is on that board again, and never to
    // the room or onto the board of another. Without a couple it is dropped.
    void keepForCouple(const CoupleBond &bond, std::vector<Op> ops, QUuid batchId = QUuid::createUuid());
    // Writes the held batches to the client's outbox in order; true when all went.
    QCoro::Task<bool> sendHeldBatches(std::shared_ptr<SyncClient> client);
    // Keeps trying the held batches on the current client, backing off, until
    // the outbox takes them all.
    void flushHeldBatches();
    // Writes the held batches to their file (removes it when none is held),
    // off the event loop.
    void keepHeldBatches();
    void heldBatchesWritten(const HeldBatchFile::Kept &kept, quint64 version);
    // Takes the couple's held batches from disk when the session is of another couple.
    void loadHeldBatches(const QString &coupleId);
    std::vector<OutboxBatch> heldAsOutbox() const;
    void setOutboxTrouble(bool trouble);
    std::optional<BoardItem> stamped(const BoardItem &item, Date at, bool keepUp) const;

    AppEnvironment m_env;

    std::optional<CoupleToken> m_token;
    Board m_board;
    BoardPresence m_presence;
    ConnectionState m_connection = ConnectionState::idle();
    qint64 m_pendingBatches = 0;
    bool m_lastSendQueued = false;
    bool m_sendWaitsForKeeping = false;
    EditorModel *m_editor = nullptr;
    QSet<QUuid> m_arriving;
    QSet<QUuid> m_falling;
    TaskHandle<> m_expiryTask;
    bool m_showsBoardOnDesktop = true;
    QHash<PartnerID, QString> m_partnerNames;
    std::shared_ptr<SyncClient> m_syncClient;
    std::unique_ptr<DesktopWindows> m_wallpaper;
    TaskHandle<> m_messageTask;
    TaskHandle<> m_arrivalClearTask;
    std::optional<BoardStore> m_boardStore;
    qint64 m_quickNoteRequest = 0;
    qint64 m_markerRequest = 0;
    qint64 m_editorRequest = 0;
    qint64 m_joinCardRequest = 0;
    std::optional<QString> m_quickNoteText;
    bool m_isPresentingBoardPage = false;
    std::optional<OnboardingStep> m_onboarding;
    std::optional<KeychainStore::BoardLink> m_boardLink;
    QString m_myDisplayName;
    QString m_partnerDisplayName;
    bool m_isSettling = false;
    std::optional<Date> m_settlingSince;
    // What holds the settling: a handoff being asked, and the start until
    // the session and the keyring's link are known (or the link's wait is over).
    bool m_askingHandoff = false;
    bool m_startSettling = false;
    bool m_sessionKnown = false;
    bool m_linkKnown = false;
    bool m_connectionRejected = false;
    bool m_keychainLocked = false;
    // A restore is reading the keyring (its unlock prompt may be up): a
    // "try again" meanwhile is answered by that read.
    bool m_restoring = false;
    bool m_outboxTrouble = false;
    bool m_tokenOnlyInMemory = false;
    std::optional<Date> m_lastBlockRang;
    std::unique_ptr<MusicWatcher> m_musicWatcher;
    Permissions *m_permissions = nullptr;
    LocationCoordinator *m_location = nullptr;
    TaskHandle<> m_weatherTask;
    TaskHandle<> m_musicTask;
    TaskHandle<> m_presenceCoalesceTask;
    ContactCard::Access m_contactsAccess = ContactCard::Access::notDetermined;

    // Which client the current room session belongs to, and the last one
    // whose welcome arrived: a snapshot fetched by a client that was already
    // welcomed is older than the board the welcome brought.
    quint64 m_clientGeneration = 0;
    quint64 m_connectAttempt = 0;
    quint64 m_welcomedGeneration = 0;
    std::vector<HeldBatch> m_heldBatches;
    TaskHandle<> m_heldFlushTask;
    // Grows whenever the session's couple changes (or goes): the bonds taken
    // before then no longer hold.
    quint64 m_coupleEpoch = 0;
    // The held batches' file of the session's couple, and how far it is
    // behind: each change of the list has a version; the file holds every
    // batch added up to m_heldKeptVersion.
    std::optional<HeldBatchFile> m_heldFile;
    QString m_heldFileCouple;
    QString m_heldKeptAt;
    quint64 m_heldVersion = 0;
    quint64 m_heldAddedVersion = 0;
    quint64 m_heldKeptVersion = 0;
    bool m_toldHeldOnQuit = false;
    // Batches of this computer applied to the live board and not yet in the
    // outbox or held; a board save waits while there are any.
    int m_handing = 0;
    bool m_boardSaveWaiting = false;
    std::vector<TaskHandle<>> m_background;
    // The room's batches applied to the board and not yet shown: a showing
    // is due, with these arrivals (in order, each item once, as it ends).
    // The interval between showings is kept on the model's clock, as every
    // other wait of the model, so a simulated clock sees the board, its
    // arrivals and their notifications in one order.
    std::optional<Date> m_relayShownAt;
    TaskHandle<> m_relayShowTask;
    bool m_relayShowDue = false;
    std::vector<BoardItem> m_relayArrivals;
    BoardMembership *m_membership = nullptr; // a child object
    AppMedia *m_media = nullptr;             // a child object
};

// Stores shared by the model's files: a store that changes the value notifies.
template <class T> bool AppModel::store(T &field, T value, void (AppModel::*signal)())
{
    if (field == value)
        return false;
    field = std::move(value);
    emit(this->*signal)();
    return true;
}

} // namespace quillet
