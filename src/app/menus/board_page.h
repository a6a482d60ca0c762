#pragma once

#include "app/onboarding/permission_rows_view.h"
#include "app/pairing/board_membership.h"
#include "core/model/partner_id.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace quillet {

class AnimationDriver;
class AppModel;
class BoardImageStore;
class ConfirmationCard;
class PersonFace;
class SymbolDisc;
class Sleeping;

// The page about the two of you, over the blurred board window: a let-go
// card when the room refused this computer, the two people, bringing the
// other person over, this computer's permissions and desktop switch, joining
// someone else's board, and the membership actions, each behind a
// confirmation whose cancel reads "keep it as it is".
class BoardPage : public QWidget {
    Q_OBJECT
public:
    enum class Confirmation { leave, release, newLink };

    struct Dialog {
        QString title;
        QString message;
        QString action; // the destructive button
    };

    static inline const QString keepIt = QStringLiteral("keep it as it is");

    // The dialog of a confirmation, with the other person's name.
    static Dialog dialog(Confirmation confirmation, const QString &theirName);
    // My presence line or theirs.
    static QString status(const AppModel &model, bool isMe);
    // "quillet <version> (<build>)".
    static QString version();

    struct Hooks {
        std::function<void()> onClose;
        // A person-started update check; unset hides it.
        std::function<void()> checkForUpdates;
        PermissionRowsView::Source permissions;
        const BoardImageStore *images = nullptr;
        // The picture of the window behind the page, blurred under the surround.
        QImage behind;
        // What moves the page and its sections; one of the page's own when unset.
        AnimationDriver *driver = nullptr;
    };

    BoardPage(AppModel &model, std::shared_ptr<Sleeping> sleeper, Hooks hooks, QWidget *parent = nullptr);
    ~BoardPage() override;

    std::optional<Confirmation> confirming() const { return m_confirming; }
    // The card asking the question while one is asked.
    ConfirmationCard *confirmationCard() const;
    // A footer button: asks before anything happens.
    void ask(Confirmation confirmation);
    // The dialog's answer: the action runs only on yes; either way the question goes.
    void answer(bool confirmed);
    bool showsJoin() const { return m_showsJoin; }

    // Brings the page in (scaling up from 0.98 about its centre as it fades in,
    // the window behind blurring with it), or takes it out and then calls `gone`.
    void present();
    void dismiss(std::function<void()> gone);
    // How far the page has come in: 0 gone, 1 shown.
    double shown() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Each part of the page follows the model on its own: a part is made
    // again only when what it shows changes, so a code being typed, an open
    // code card, my name being edited or a copy tick survive the other
    // person's music and places coming and going.
    void follow();
    void followLetGo(bool animated);
    void followUs();
    void followShare();
    void followDesktopRow();
    void followJoin(bool animated);
    void followFooter();
    // Puts `fresh` in the column at `index` in place of `old` (either may be null).
    void replace(QPointer<QWidget> &old, QWidget *fresh, int index, bool animated);
    QWidget *letGo(QWidget *parent);
    QWidget *us(QWidget *parent);
    QWidget *share(QWidget *parent);
    QWidget *section(const QString &title, QWidget *content, QWidget *parent);
    QWidget *desktopRow(QWidget *parent);
    QWidget *joinElsewhere(QWidget *parent);
    QWidget *footer(QWidget *parent);
    void close();
    AnimationDriver &driver() const;

    AppModel &m_model;
    std::shared_ptr<Sleeping> m_sleeper;
    Hooks m_hooks;
    std::optional<Confirmation> m_confirming;
    bool m_showsJoin = false;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_column = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPointer<ConfirmationCard> m_dialog;
    bool m_followQueued = false;
    QImage m_blurred;

    // The parts on show and the inputs each was made from.
    QPointer<QWidget> m_letGo, m_share, m_join, m_footer;
    QVBoxLayout *m_joinColumn = nullptr;
    QString m_letGoKey, m_shareKey, m_joinKey, m_footerKey;
    PairingPeople m_joinPeople;
    PersonFace *m_faces[2] = {nullptr, nullptr};
    QLineEdit *m_myName = nullptr;
    QLabel *m_theirName = nullptr;
    QLabel *m_statuses[2] = {nullptr, nullptr};
    SymbolDisc *m_desktopIcon = nullptr;
    QWidget *m_desktopSwitch = nullptr;
    // The page's own driver when none is given: it moves while nothing else may be seen.
    std::unique_ptr<AnimationDriver> m_ownDriver;
};

} // namespace quillet
