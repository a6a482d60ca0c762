#pragma once

#include "app/support/keychain_store.h"
#include "core/model/partner_id.h"
#include "core/support/date.h"
#include "core/support/task_handle.h"
#include "pairing_client.h"
#include "product_site.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace quillet {

class AppModel;

// This computer's membership of a board, as the pairing surfaces see it and
// act on it: starting a board, joining one by link or code (and choosing which
// person this computer is when both seats are taken), installing a device
// token, the board's kept invite link and the share link and message made from
// it, join codes, the arrival banner, the debounced display-name upload,
// releasing the other person's computers, leaving, and the links the system
// opens in the application. Part of the application model (AppModel owns one
// and hands it out as membership()); lives on the GUI thread, and every flow
// holds the model weakly across its waits.
//
// No flow throws to the views: a failure sets the pairing phase's sentence and
// logs a line. Each server call uses a fresh PairingClient for the model's
// current server URL.
class BoardMembership : public QObject {
    Q_OBJECT
public:
    // How a join reaches the board: an invite id or a typed code.
    struct JoinDoor {
        enum class Kind { link, code };
        Kind kind = Kind::link;
        QString text;

        static JoinDoor link(QString inviteId) { return {Kind::link, std::move(inviteId)}; }
        static JoinDoor code(QString typed) { return {Kind::code, std::move(typed)}; }
        friend bool operator==(const JoinDoor &, const JoinDoor &) = default;
    };

    // What the pairing surfaces show.
    struct PairingPhase {
        enum class Kind { idle, working, choosing, failed };
        Kind kind = Kind::idle;
        PairingPeople people; // choosing
        JoinDoor door;        // choosing: claimed again with the chosen seat
        QString message;      // failed: the sentence to show

        static PairingPhase idle() { return {}; }
        static PairingPhase working() { return {Kind::working, {}, {}, {}}; }
        static PairingPhase choosing(PairingPeople people, JoinDoor door)
        {
            return {Kind::choosing, std::move(people), std::move(door), {}};
        }
        static PairingPhase failed(QString message) { return {Kind::failed, {}, {}, std::move(message)}; }
        friend bool operator==(const PairingPhase &, const PairingPhase &) = default;
    };

    // The banner shown when this computer joined or the other person arrived.
    struct Arrival {
        QString partnerName; // empty when the room reported the arrival
        PairingJoined::Status status = PairingJoined::Status::joined;
        Date at;
        friend bool operator==(const Arrival &, const Arrival &) = default;
    };

    static constexpr double arrivalBannerSeconds = 6;
    static constexpr double leaveTimeoutSeconds = 5;
    static constexpr double nameUploadDelaySeconds = 0.8;
    static inline const QString deepLinkScheme = QStringLiteral("plimsy");

    // Asks the person whether this computer should move to another board (it
    // leaves the one it is on); true to go ahead. Supplied by the shell.
    using Confirmation = std::function<QCoro::Task<bool>()>;

    explicit BoardMembership(AppModel &model, ProductSite site = ProductSite::standard());
    ~BoardMembership() override;

    // ---- joining ----
    // Claims a seat through `door`; true when this computer is on the board
    // afterwards. `seat` is given after the person chose who they are; a quiet
    // join (the first-run check) shows no `working` phase.
    QCoro::Task<bool> join(JoinDoor door, std::optional<PartnerID> seat = std::nullopt, bool quietly = false);
    // Installs a device token: settings, the previous board forgotten when
    // the couple changes, slots, names, the couple's snapshot, the desktop and
    // the room connection, then the keyring in the background (keepToken).
    // Throws QuilletCoreError for a malformed token; nothing has changed then.
    QCoro::Task<> pair(QString tokenText);

    // A keyring this slow to answer a write counts as locked for the person.
    static constexpr double keyringPatienceSeconds = 3;
    static constexpr double keyringRetryFirstSeconds = 2;
    static constexpr double keyringRetryLongestSeconds = 60;

    // URLs the system opens in the application: the former scheme's "join",
    // "join-invite" and "note" links, and share links on the product's site.
    // They never wait: joins run in tasks of their own.
    void handleDeepLink(const QUrl &url);
    void handleUniversalLink(const QUrl &url);
    // Without one, every move to another board from an outside link is declined.
    void setConfirmation(Confirmation confirmation) { m_confirmation = std::move(confirmation); }

    // ---- the board's link and codes ----
    QCoro::Task<> startOurBoard();
    QCoro::Task<std::optional<KeychainStore::BoardLink>> ensureBoardLink();
    QCoro::Task<> replaceBoardLink();
    std::optional<QUrl> shareURL() const;
    QString shareMessage(const std::optional<PairingShareCode> &code) const;
    QCoro::Task<std::optional<PairingShareCode>> mintShareCode();
    std::optional<PairingShareCode> liveShareCode() const;
    // The link offered to come back: the kept link once this computer holds
    // no token or the room refused it.
    std::optional<KeychainStore::BoardLink> comeBackLink() const;

    // ---- the other person and leaving ----
    QCoro::Task<> releasePartner();
    // Leaves locally whatever the server answers; waits for it at most 5 s.
    QCoro::Task<> leaveBoard();

    // ---- state ----
    const PairingPhase &pairing() const { return m_pairing; }
    void setPairing(PairingPhase phase);
    const std::optional<Arrival> &arrival() const { return m_arrival; }
    const std::optional<PairingShareCode> &shareCode() const { return m_shareCode; }
    bool isMintingCode() const { return m_isMintingCode; }
    const TaskHandle<> &nameTask() const { return m_nameTask; }

    // The sentence shown for an error: a pairing failure's own, else a gentle
    // try-again.
    static QString warmMessage(const std::exception &error);

signals:
    void pairingChanged();
    void arrivalChanged();
    void shareCodeChanged();
    void isMintingCodeChanged();

private:
    PairingClient client() const;
    Date now() const;

    QCoro::Task<> adopt(PairingJoined joined, bool wasPaired);
    void keep(const PairingInvite &link, const QString &coupleId);
    void rememberLink(const QString &inviteId, const QString &coupleId);
    void setBoardLink(KeychainStore::BoardLink link);
    void clearArrivalSoon();
    void forgetPreviousBoard();
    void forgetPartnerName();
    void sayMyName(const QString &name);
    void partnerArrived();
    QCoro::Task<> unlink();
    QCoro::Task<> removeTokenFromKeychain();
    // Stores the token in the keyring, trying again (backing off) until it
    // takes it or the token changes; meanwhile the model holds it in memory
    // and says so.
    void keepToken(QString raw);
    void setTokenOnlyInMemory(bool onlyInMemory);
    // A fresh presence that knows nothing of the other person; this
    // computer's own place and location sharing carry over.
    void resetPresence(PartnerID me);
    // A join from a link the system opened: a computer already on a board
    // confirms before it may move to another.
    // The same link handed over again while it is being opened (asked
    // about, claimed) starts nothing more: one claim per link in flight.
    void joinFromOutside(JoinDoor door);
    bool takeOutsideLink(const QString &key);
    bool wouldMoveBoards(const JoinDoor &door) const;

    template <class F> void background(F &&body)
    {
        std::erase_if(m_background, [](const TaskHandle<> &task) { return task.isFinished(); });
        m_background.push_back(spawn(std::forward<F>(body)));
    }
    void setArrival(std::optional<Arrival> arrival);
    void setShareCode(std::optional<PairingShareCode> code);
    void setMintingCode(bool minting);

    AppModel &m_model;
    ProductSite m_site;
    Confirmation m_confirmation;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork; // when the model has none

    PairingPhase m_pairing;
    std::optional<Arrival> m_arrival;
    std::optional<PairingShareCode> m_shareCode;
    bool m_isMintingCode = false;
    TaskHandle<> m_nameTask;
    TaskHandle<> m_keepTokenTask;
    // Tasks of this object's own (arrival timers, links the system opened,
    // keyring writes); they end with it.
    std::vector<TaskHandle<>> m_background;
    // Links from outside being opened: "link:"/"code:"/"token:" and the text.
    QSet<QString> m_outsideLinksInFlight;
};

} // namespace quillet
