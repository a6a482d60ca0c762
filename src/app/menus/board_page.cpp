/*
 * Shows the board's settings on a glass card over a blurred picture of the window behind. The
 * constructor builds the lasting parts and connects the model's signals to follow(), which brings
 * the page up to date. The let-go card, share block, join part and footer are rebuilt through
 * replace() only when a key describing their content changes; the faces and the desktop row are
 * updated in place. Footer actions pass through ask(), a ConfirmationCard and answer() before they
 * reach the membership. present() and dismiss() animate the card, and paintEvent() fades the
 * backdrop by the same progress.
 */
#include "board_page.h"

#include "app/editor/wallpaper_switch.h"
#include "app/menus/appear_effect.h"
#include "app/menus/close_button.h"
#include "app/menus/confirmation_card.h"
#include "app/menus/row_symbol.h"
#include "app/model/app_model.h"
#include "app/onboarding/bring_them_over_view.h"
#include "app/onboarding/card_parts.h"
#include "app/onboarding/choose_person.h"
#include "app/onboarding/glass_button.h"
#include "app/onboarding/join_panel.h"
#include "app/onboarding/name_field.h"
#include "app/onboarding/person_face.h"
#include "app/pairing/board_membership.h"
#include "app/shell/board_commands.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/soft_shadow.h"
#include "design/tokens.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"
#include "widgets/support/board_image_store.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quillet {

using Phase = BoardMembership::PairingPhase;
using Weight = GlassButtonStyle::Weight;
using Size = GlassButtonStyle::ControlSize;

namespace {

// Keeps a card that has just come wholly in view of its scroll area while
// the page lays it out (it settles over a few passes of the layout, each a
// move or a resize of the card), until the person scrolls or presses there.
class InView : public QObject {
public:
    // The card is the parent, so this watcher goes when the card goes. It listens to the card for
    // layout changes, and to the viewport and the scroll bar for the person's own scrolling.
    InView(QWidget *card, QScrollArea *scroll) : QObject(card), m_card(card), m_scroll(scroll)
    {
        card->installEventFilter(this);
        scroll->viewport()->installEventFilter(this);
        scroll->verticalScrollBar()->installEventFilter(this);
        reveal();
    }

protected:
    // Only looks on: it returns false throughout, so the watched widgets still get their events.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            // Each layout pass may push the card partly out of view again, so every move or resize
            // scrolls once more. Show matters because a card not yet visible is skipped by
            // reveal().
            if (watched == m_card)
                reveal();
            break;
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
            // Deleted later, not at once, since this object's own filter is still running. Until
            // then nothing else is needed: its filters end with it.
            if (watched != m_card)
                deleteLater(); // the person moves the page now
            break;
        default:
            break;
        }
        return false;
    }

private:
    void reveal()
    {
        // Margins of 0 scroll no further than it takes to bring the card in.
        if (m_scroll && m_card->isVisible())
            m_scroll->ensureWidgetVisible(m_card, 0, 0);
    }

    // A plain pointer is enough for the card, which is this object's parent; the scroll area is
    // not, so it is held weakly.
    QWidget *m_card;
    QPointer<QScrollArea> m_scroll;
};

// Wide enough that the rows' lines take one line each, and spaced so that the
// whole page, footer included, fits the board window at its first size.
constexpr int columnWidth = 540;
constexpr int columnSpacing = 12;

QString theirName(const AppModel &model)
{
    return model.presence().name(model.partner());
}

bool isPaired(const AppModel &model)
{
    return model.presence().isPaired(model.partner());
}

// Replaces the colour's own alpha instead of multiplying it: 0.7 gives 70 % whatever the token
// had.
QColor withAlpha(const Rgba &colour, double alpha)
{
    QColor out = toQColor(colour);
    out.setAlphaF(alpha);
    return out;
}

} // namespace

// The words for each question. The name is used for leaving and releasing; the new link's text
// names nobody.
BoardPage::Dialog BoardPage::dialog(Confirmation confirmation, const QString &their)
{
    switch (confirmation) {
    case Confirmation::leave:
        return {QStringLiteral("disconnect this computer?"),
                QStringLiteral("the board keeps going for ") + their +
                    QStringLiteral(". this computer can come back any time with our link."),
                QStringLiteral("disconnect")};
    case Confirmation::release:
        return {
            QStringLiteral("let ") + their + QStringLiteral("'s computers go?"),
            QStringLiteral("every computer of ") + their +
                QStringLiteral("'s comes off the board — for an old laptop still signed in as them. our link "
                               "still brings them back."),
            QStringLiteral("let them go")};
    case Confirmation::newLink:
        return {
            QStringLiteral("make a new link?"),
            QStringLiteral("the link you've sent stops working, for anyone who has it. nobody already on the "
                           "board is affected."),
            QStringLiteral("make a new link")};
    }
    // Every case above returns. Having no default lets the compiler point out a confirmation that
    // was added without words.
    return {};
}

// The short line under a face. The order of the tests decides: a rejected computer is told it is
// off the board, not that it is reconnecting, and a partner who never paired is "not here yet"
// rather than "away".
QString BoardPage::status(const AppModel &model, bool isMe)
{
    if (isMe) {
        if (model.connectionRejected())
            return QStringLiteral("this computer \u00b7 not on the board");
        if (model.connection().isConnected())
            return QStringLiteral("this computer");
        return QStringLiteral("this computer \u00b7 reconnecting");
    }
    if (!isPaired(model))
        return QStringLiteral("not here yet");
    return model.presence().isOnline(model.partner()) ? QStringLiteral("here now") : QStringLiteral("away");
}

// An application version of 2.3 reads "quillet 2.3 (1)", and an empty one "quillet 1.0 (1)".
QString BoardPage::version()
{
    const QString shortVersion = QCoreApplication::applicationVersion();
    return QStringLiteral("quillet ") + (shortVersion.isEmpty() ? QStringLiteral("1.0") : shortVersion) +
           QStringLiteral(" (1)");
}

BoardPage::BoardPage(AppModel &model, std::shared_ptr<Sleeping> sleeper, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_model(model), m_sleeper(std::move(sleeper)), m_hooks(std::move(hooks))
{
    // A driver passed in the hooks is shared with its owner and used as it is; only the page's own
    // one is set here to follow the system's motion setting.
    if (!m_hooks.driver) {
        m_ownDriver = std::make_unique<AnimationDriver>(SystemClock::shared());
        // The page and its rows come and go at once while the system asks for less motion.
        m_ownDriver->followReduceMotion(AmbientMotionMonitor::shared());
    }
    // The page must be able to hold the focus, or keyPressEvent() would not get Escape.
    setFocusPolicy(Qt::StrongFocus);
    if (!m_hooks.behind.isNull()) {
        // The window behind the page, blurred by 12 points, once.
        m_blurred = m_hooks.behind.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The blur counts in the image's pixels, so the radius grows with the screen's ratio: at a
        // ratio of 2, 12 points are 24 pixels.
        SoftShadow::blur(m_blurred, 12 * m_blurred.devicePixelRatio());
    }
    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    const int room = GlassCard::shadowRoom;
    m_card = new GlassCard(30, this);
    // The column's 540, its side margins of 30 each, and the shadow's room on both sides.
    m_card->setFixedWidth(columnWidth + 60 + 2 * room);
    m_card->setMaximumHeight(760 + 2 * room);
    auto *cardLayout = new QVBoxLayout(m_card);
    // The shadow's room is split unevenly, half above and one and a half below, but still adds up
    // to the 2 * room in the maximum height: a room of 40 would give 20 and 60.
    cardLayout->setContentsMargins(room, room / 2, room, room * 3 / 2);
    auto *scroll = new QScrollArea(m_card);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A window smaller than the page scrolls it, and a thin bar says so.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the content take the viewport's width, so that only its height can call for scrolling.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                       "QScrollBar:vertical { background: transparent; width: 8px; margin: 24px 2px 24px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 40px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(withAlpha(DS::Glass::ink, 0.25).name(QColor::HexArgb)));
    auto *content = new QWidget(scroll);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(30, 16, 30, 14);
    m_column->setSpacing(columnSpacing);
    scroll->setWidget(content);
    cardLayout->addWidget(scroll);
    outer->addWidget(m_card);

    // The parts that stay for the page's life; the others are made by follow().
    m_column->addWidget(us(content));
    auto *thisComputer = new QWidget(content);
    auto *rows = new QVBoxLayout(thisComputer);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    rows->addWidget(new PermissionRowsView(m_hooks.permissions, true, thisComputer));
    rows->addWidget(desktopRow(thisComputer));
    m_column->addWidget(section(QStringLiteral("this computer"), thisComputer, content));
    // The join part has a holder and a column of its own, so it can be swapped without touching
    // the section's title. replace() recognises it by this holder being its parent.
    auto *joinHolder = new QWidget(content);
    m_joinColumn = new QVBoxLayout(joinHolder);
    m_joinColumn->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(section(QStringLiteral("someone else's board"), joinHolder, content));

    // The round close button rides the card's top-trailing corner, 14 points in.
    auto *closeButton = new CloseButton(m_card);
    closeButton->setObjectName(QStringLiteral("close"));
    // The button is in no layout, so it is placed by hand. This works once and for all because the
    // card's width is fixed above; made after the scroll area, the button also lies on top of it.
    closeButton->move(m_card->width() - room - 14 - CloseButton::diameter, room / 2 + 14);
    connect(closeButton, &QAbstractButton::clicked, this, &BoardPage::close);

    // The model's changes come in bursts (a roster brings presence and names
    // together): the page follows once per burst.
    const auto soon = [this] {
        if (m_followQueued)
            return;
        m_followQueued = true;
        // The page is the timer's context, so a call still waiting when the page is destroyed is
        // dropped.
        QTimer::singleShot(0, this, [this] {
            // Cleared before follow() runs, so a change signalled during it queues another pass
            // instead of being lost.
            m_followQueued = false;
            follow();
        });
    };
    for (auto signal : {&AppModel::connectionRejectedChanged, &AppModel::connectionChanged,
                        &AppModel::presenceChanged, &AppModel::tokenChanged, &AppModel::boardLinkChanged,
                        &AppModel::showsBoardOnDesktopChanged, &AppModel::myDisplayNameChanged})
        connect(&model, signal, this, soon);
    connect(&model.membership(), &BoardMembership::pairingChanged, this, soon);
    if (m_hooks.images)
        connect(m_hooks.images, &BoardImageStore::facesChanged, this, soon);
    // Fills the page for the first time. The page is not visible yet, so replace() animates
    // nothing.
    follow();
}

BoardPage::~BoardPage() = default;

// The own driver exists exactly when the hooks brought none at construction, so one of the two is
// there.
AnimationDriver &BoardPage::driver() const
{
    return m_hooks.driver ? *m_hooks.driver : *m_ownDriver;
}

// The page doesn't hide itself: it only tells its owner, who can then call dismiss().
void BoardPage::close()
{
    if (m_hooks.onClose)
        m_hooks.onClose();
}

// Plays the card's way in from 98 % of its size, while a second frame callback repaints the page
// behind it.
void BoardPage::present()
{
    AppearEffect::run(m_card, true, 0.98, DS::Glass::appear, driver());
    // The surround and the blur come in with the card.
    driver().add(AnimationDriver::Cadence::frame, this, [this](Date) {
        update();
        // run() takes the effect off once the card is fully shown, which ends this callback. The
        // repaint comes before the test, so the final state is painted too.
        return m_card->graphicsEffect() != nullptr;
    });
}

// Plays the same motion backwards. `gone` is called when the card has faded out, not when this
// function returns.
void BoardPage::dismiss(std::function<void()> gone)
{
    // A page on its way out takes no more clicks, so nothing on it can be pressed twice.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AppearEffect::run(m_card, false, 0.98, DS::Glass::appear, driver(), std::move(gone));
    driver().add(AnimationDriver::Cadence::frame, this, [this](Date) {
        update();
        // The test of present() would never end here, because a card that has gone out keeps its
        // effect at 0. The progress is asked instead, and under a thousandth counts as gone.
        return AppearEffect::progressOf(m_card) > 0.001;
    });
}

// The backdrop's opacity. A spring may carry the progress a little past 1, hence the clamp; a
// still card gives 1.
double BoardPage::shown() const
{
    return std::clamp(AppearEffect::progressOf(m_card), 0.0, 1.0);
}

// Can be called at any time and as often as needed, since a part whose content is unchanged is
// left alone. The share block goes before the footer, which appends itself at the end of the
// column.
void BoardPage::follow()
{
    followLetGo(true);
    followUs();
    followShare();
    followDesktopRow();
    followJoin(true);
    followFooter();
}

// Swaps one part of the page for a fresh one and updates the caller's pointer. A null `fresh` just
// removes the old part. `index` counts only when there is no old part; otherwise the new one takes
// the old one's place.
void BoardPage::replace(QPointer<QWidget> &old, QWidget *fresh, int index, bool animated)
{
    // Parts live in one of two columns, told apart by their parent widget. The old part decides,
    // and the fresh one is asked as well for the first build, when there is no old part.
    QBoxLayout *layout = old && old->parentWidget() == m_joinColumn->parentWidget() ? m_joinColumn : m_column;
    if (fresh && fresh->parentWidget() == m_joinColumn->parentWidget())
        layout = m_joinColumn;
    if (old) {
        // Read before the removal, after which the layout no longer knows the widget.
        index = layout->indexOf(old.data());
        layout->removeWidget(old);
        // Hidden at once so that old and new are never seen together, but deleted later: the swap
        // may have been started by a click on a button inside the old part, whose signal is still
        // being handled.
        old->hide();
        old->deleteLater();
    }
    old = fresh;
    if (!fresh)
        return;
    layout->insertWidget(index, fresh);
    // Without this test the first build would animate too, before the page is on screen.
    if (animated && isVisible()) {
        AppearEffect::run(fresh, true, 1, DS::Glass::appear, driver());
        // A card that comes is read whole: the page scrolls to it as it is laid out.
        new InView(fresh, m_scroll);
    }
}

// Shows the let-go card at the top of the column while this computer is rejected, and removes it
// afterwards.
void BoardPage::followLetGo(bool animated)
{
    const bool rejected = m_model.connectionRejected();
    // Holds what the card's words depend on: the partner's name, and whether there is a link to
    // come back with. For the name Ada it is "Ada+" with a link and "Ada-" without; when not
    // rejected it is empty.
    const QString key =
        rejected ? theirName(m_model) + (m_model.membership().comeBackLink() ? u'+' : u'-') : QString();
    if (key == m_letGoKey && bool(m_letGo) == rejected)
        return;
    m_letGoKey = key;
    replace(m_letGo, rejected ? letGo(m_column->parentWidget()) : nullptr, 0, animated);
}

// Only pairing changes the shape of this block, so the key has just two values. A change of name
// alone doesn't rebuild it.
void BoardPage::followShare()
{
    const QString key = isPaired(m_model) ? QStringLiteral("paired") : QStringLiteral("alone");
    if (key == m_shareKey && m_share)
        return;
    m_shareKey = key;
    // The place is found from the people's row, two parents up from my face, because the let-go
    // card may or may not stand above it. With the card at 0 the row is at 1 and the block goes to
    // 2.
    const int afterUs = m_column->indexOf(m_faces[0]->parentWidget()->parentWidget()) + 1;
    replace(m_share, share(m_column->parentWidget()), afterUs, false);
}

// Chooses between the button, the choice of person and the join panel. The conditions must stay
// the same as in joinElsewhere(), which builds the widget, or the key would describe something
// else than what is shown.
void BoardPage::followJoin(bool animated)
{
    const Phase &phase = m_model.membership().pairing();
    QString key;
    if (!m_showsJoin && phase.kind == Phase::Kind::idle)
        key = QStringLiteral("button");
    else if (phase.kind == Phase::Kind::choosing)
        key = QStringLiteral("choosing");
    else
        key = QStringLiteral("panel"); // the panel follows working and failed itself
    // While choosing, the list of people is compared as well: a new list needs a new card although
    // the key is the same. The panel is kept through its phases, so what was typed there isn't
    // thrown away by a rebuild.
    if (key == m_joinKey && (key != QLatin1String("choosing") || phase.people == m_joinPeople) && m_join)
        return;
    m_joinKey = key;
    m_joinPeople = phase.people;
    // The very first join part comes without a motion; later ones replace something the person was
    // looking at.
    replace(m_join, joinElsewhere(m_joinColumn->parentWidget()), 0, animated && m_join);
}

void BoardPage::followFooter()
{
    // The name is part of the key because the release button carries it. The prefix keeps paired
    // and unpaired apart even under the same name.
    const QString key =
        (isPaired(m_model) ? QStringLiteral("paired:") : QStringLiteral("alone:")) + theirName(m_model);
    if (key == m_footerKey && m_footer)
        return;
    m_footerKey = key;
    replace(m_footer, footer(m_column->parentWidget()), m_column->count(), false);
}

// Built anew for each key, so the name and the choice between button and advice are fixed for the
// card's life.
QWidget *BoardPage::letGo(QWidget *parent)
{
    auto *card = new Backing(withAlpha(DS::threadSoft, 0.7), parent);
    card->setObjectName(QStringLiteral("letGo"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(CardParts::text(QStringLiteral("this computer was taken off the board"),
                                      DS::display(20, QFont::Bold), DS::Glass::ink, card));
    column->addWidget(
        CardParts::text(QStringLiteral("from ") + theirName(m_model) +
                            QStringLiteral("'s computer, or yours elsewhere. nothing on the board was lost."),
                        DS::body(11.5), DS::Glass::inkMuted, card));
    // With a link at hand the way back is one click; without one the card can only say whom to
    // ask. The '+' or '-' in followLetGo()'s key stands for this choice.
    if (m_model.membership().comeBackLink()) {
        auto *comeBack = new GlassButton(QStringLiteral("come back"),
                                         GlassButtonStyle(Weight::primary, Size::regular), card);
        comeBack->setObjectName(QStringLiteral("comeBack"));
        connect(comeBack, &QAbstractButton::clicked, this, [this] {
            CardParts::startDetached(
                [model = QPointer<AppModel>(&m_model)](CancellationToken) -> QCoro::Task<> {
                    // The link is looked up when the work runs, not when the card was built, since
                    // it may have changed or gone by then. The model is held weakly for the same
                    // reason.
                    if (!model || !model->boardLink())
                        co_return;
                    co_await model->membership().join(
                        BoardMembership::JoinDoor::link(model->boardLink()->inviteId), std::nullopt, false);
                });
        });
        column->addWidget(comeBack, 0, Qt::AlignHCenter);
    } else {
        column->addWidget(CardParts::text(QStringLiteral("ask ") + theirName(m_model) +
                                              QStringLiteral(" for our link, and open it."),
                                          DS::body(11.5, QFont::DemiBold), DS::thread, card));
    }
    return card;
}

// Builds both people once, without names or states; followUs() fills those in. Mine has a field to
// type in, the partner's a plain label.
QWidget *BoardPage::us(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(36);
    line->addStretch();
    for (const bool isMe : {true, false}) {
        auto *person = new QWidget(row);
        person->setFixedWidth(150);
        auto *column = new QVBoxLayout(person);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto *face = new PersonFace({{}, {}, false, 58, false}, person);
        face->setObjectName(isMe ? QStringLiteral("myFace") : QStringLiteral("theirFace"));
        // Index 0 is me and 1 the partner, here and in m_statuses. followShare() climbs from the
        // face to this row, so the face must stay a child of the person and the person a child of
        // the row.
        m_faces[isMe ? 0 : 1] = face;
        column->addWidget(face, 0, Qt::AlignHCenter);
        if (isMe) {
            auto *name = new NameField(person);
            name->setObjectName(QStringLiteral("myName"));
            name->setPlaceholderText(QStringLiteral("your name"));
            name->setToolTip(QStringLiteral("what they see you called"));
            name->setFont(DS::display(21, QFont::Bold));
            name->setAlignment(Qt::AlignCenter);
            name->setFrame(false);
            name->setFixedSize(130, 30);
            name->setStyleSheet(
                QStringLiteral("QLineEdit { background: transparent; color: %1; } QLineEdit:focus { "
                               "border-bottom: 1.5px solid rgba(201,74,102,128); }")
                    .arg(toQColor(DS::Glass::ink).name()));
            name->setText(m_model.myDisplayName());
            // textEdited comes only from typing, not from setText(), so the name that followUs()
            // writes into the field isn't sent back to the model.
            connect(name, &QLineEdit::textEdited, this,
                    [this](const QString &text) { m_model.setMyDisplayName(text); });
            m_myName = name;
            column->addWidget(name, 0, Qt::AlignHCenter);
        } else {
            m_theirName = CardParts::text({}, DS::display(21, QFont::Bold), DS::Glass::ink, person, false);
            m_theirName->setObjectName(QStringLiteral("theirName"));
            // As high as the name field, so the two status lines stay level.
            m_theirName->setFixedHeight(30);
            column->addWidget(m_theirName);
        }
        auto *presence = CardParts::text({}, DS::body(11), DS::Glass::inkMuted, person, false);
        presence->setObjectName(isMe ? QStringLiteral("myStatus") : QStringLiteral("theirStatus"));
        m_statuses[isMe ? 0 : 1] = presence;
        column->addWidget(presence);
        line->addWidget(person);
    }
    line->addStretch();
    return row;
}

// Updates the lasting widgets instead of rebuilding them, which keeps the cursor and the focus in
// the name field while changes come in.
void BoardPage::followUs()
{
    for (const bool isMe : {true, false}) {
        const PartnerID slot = isMe ? m_model.mySlot() : m_model.partner();
        const bool paired = isMe || isPaired(m_model);
        QImage picture;
        // A partner who isn't here yet gets no picture even if the store has one, and a missing
        // picture becomes a null image.
        if (paired && m_hooks.images)
            picture = m_hooks.images->imageForFace(slot).value_or(QImage());
        const bool here =
            isMe ? m_model.connection().isConnected() : m_model.presence().isOnline(m_model.partner());
        PersonFace *face = m_faces[isMe ? 0 : 1];
        face->setFace({m_model.presence().name(slot), picture, here, 58, paired});
        // Not here yet: a half-transparent face.
        if (paired) {
            // Qt deletes the effect it takes off, so the face is painted in full again. In the
            // other case an effect already there is kept, not made anew on every change.
            face->setGraphicsEffect(nullptr);
        } else if (!face->graphicsEffect()) {
            auto *fade = new QGraphicsOpacityEffect(face);
            fade->setOpacity(0.5);
            face->setGraphicsEffect(fade);
        }
        m_statuses[isMe ? 0 : 1]->setText(status(m_model, isMe));
    }
    // My name is mine to type: the model's copy shows only while I am not typing.
    if (!m_myName->hasFocus() && m_myName->text() != m_model.myDisplayName())
        m_myName->setText(m_model.myDisplayName());
    // Until the partner has paired, a fainter "your person" stands in for the name.
    const bool paired = isPaired(m_model);
    m_theirName->setText(paired ? theirName(m_model) : QStringLiteral("your person"));
    QPalette palette = m_theirName->palette();
    palette.setColor(QPalette::WindowText,
                     toQColor(paired ? DS::Glass::ink : DS::Glass::ink.withAlpha(0.55)));
    m_theirName->setPalette(palette);
}

// Two forms of the same block: before pairing it has a heading and invites the partner over,
// afterwards it has a note about further computers. The view inside is told which one applies, so
// followShare() has to rebuild it all when pairing changes.
QWidget *BoardPage::share(QWidget *parent)
{
    const bool paired = isPaired(m_model);
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!paired)
        column->addWidget(CardParts::text(QStringLiteral("bring them over"), DS::display(22, QFont::Bold),
                                          DS::Glass::ink, block));
    column->addWidget(new BringThemOverView(m_model, paired, m_sleeper, block));
    if (paired)
        column->addWidget(
            CardParts::text(QStringLiteral("for a new computer of theirs — the same link, as many times "
                                           "as you like"),
                            DS::body(10.5), DS::Glass::inkMuted, block));
    return block;
}

// Puts a small heading above `content` and takes it over: whatever parent it was made with, it
// belongs to the returned box from then on.
QWidget *BoardPage::section(const QString &title, QWidget *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const DS::DesignLabel style = DS::DesignLabel::at(10);
    auto *label = CardParts::text(title.toUpper(), style.font, toRgba(style.color), box, false);
    label->setAlignment(Qt::AlignLeft);
    label->setContentsMargins(6, 0, 0, 0);
    column->addWidget(label);
    content->setParent(box);
    column->addWidget(content);
    return box;
}

// Built once for the page's life; the icon and the switch are kept in members so that
// followDesktopRow() can refresh them.
QWidget *BoardPage::desktopRow(QWidget *parent)
{
    // The alpha is cut to a whole number: 0.38 of 255 is 96.9, which becomes 96.
    auto *row = new Backing(QColor(255, 255, 255, int(0.38 * 255)), parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(14, 8, 14, 8);
    line->setSpacing(12);
    m_desktopIcon = new SymbolDisc(RowSymbol::desktop, row);
    m_desktopIcon->setObjectName(QStringLiteral("desktopSymbol"));
    line->addWidget(m_desktopIcon);
    auto *words = new QVBoxLayout;
    words->setSpacing(2);
    auto *title = CardParts::text(QStringLiteral("on your desktop"), DS::display(17, QFont::Bold),
                                  DS::Glass::ink, row, false);
    title->setAlignment(Qt::AlignLeft);
    // Taken from the command itself, so the line names the right keys even if the shortcut is
    // changed there.
    const QString keys = BoardCommands::keysText(BoardCommands::shortcut(BoardCommand::showBoardOnDesktop));
    auto *line2 = CardParts::text(
        QStringLiteral("the window behind your icons — off for a screen share, back with ") + keys,
        DS::body(11), DS::Glass::inkMuted, row);
    line2->setObjectName(QStringLiteral("desktopLine"));
    line2->setAlignment(Qt::AlignLeft);
    words->addWidget(title);
    words->addWidget(line2);
    // The words take all the spare width, which pushes the switch to the row's end.
    line->addLayout(words, 1);
    line->addSpacing(8);
    // The switch holds no state of its own: it reads and writes the model.
    auto *toggle =
        new WallpaperSwitch([this] { return m_model.showsBoardOnDesktop(); },
                            [this](bool on) { m_model.setShowsBoardOnDesktop(on); }, [](bool) {}, row);
    toggle->setObjectName(QStringLiteral("desktopSwitch"));
    m_desktopSwitch = toggle;
    line->addWidget(toggle);
    return row;
}

void BoardPage::followDesktopRow()
{
    m_desktopIcon->setOn(m_model.showsBoardOnDesktop());
    // A repaint is enough, as the switch reads the model. The icon keeps its own state and has to
    // be told.
    m_desktopSwitch->update();
}

// Builds the one widget that suits the moment. An idle phase shows the button until it has been
// pressed once; from then on m_showsJoin leads to the panel.
QWidget *BoardPage::joinElsewhere(QWidget *parent)
{
    const Phase &phase = m_model.membership().pairing();
    if (!m_showsJoin && phase.kind == Phase::Kind::idle) {
        auto *holder = new QWidget(parent);
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        auto *button = new GlassButton(QStringLiteral("join with a link or code"),
                                       GlassButtonStyle(Weight::quiet, Size::small), holder);
        button->setObjectName(QStringLiteral("showJoin"));
        connect(button, &QAbstractButton::clicked, this, [this] {
            m_showsJoin = true;
            // Called directly, since m_showsJoin is the page's own state and no model signal
            // announces it. This replaces the very button being clicked.
            followJoin(true);
        });
        line->addWidget(button);
        line->addStretch();
        return holder;
    }
    if (phase.kind == Phase::Kind::choosing) {
        // The first callback takes the chosen seat; the second one goes back.
        return new ChoosePerson(
            phase.people, [this](PartnerID seat) { ChoosePerson::takeSeat(m_model, seat); },
            [this] {
                // Set first, so that the idle phase below leads back to the panel and not to the
                // button.
                m_showsJoin = true;
                // The phase may have moved on since this card was built; only a choice still open
                // is put back to idle.
                if (m_model.membership().pairing().kind == Phase::Kind::choosing)
                    m_model.membership().setPairing(Phase::idle());
            },
            parent);
    }
    // Reached when the button was pressed, and also for a phase that is neither idle nor choosing,
    // whoever started it.
    return new JoinPanel(m_model,
                         QStringLiteral("their six digits, or paste their link — this computer moves to that "
                                        "board"),
                         parent);
}

// Rebuilt when pairing or the partner's name changes, so the texts here can be plain labels that
// follow nothing.
QWidget *BoardPage::footer(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(16);
    actions->addStretch();
    // Used only while the footer is being built, so it may capture by reference. The click handler
    // outlives it and therefore copies the confirmation.
    const auto quiet = [&](const QString &title, const char *name, Confirmation confirmation) {
        auto *button = CardParts::plainButton(title, DS::body(11, QFont::DemiBold), DS::Glass::inkMuted, box);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QAbstractButton::clicked, this, [this, confirmation] { ask(confirmation); });
        actions->addWidget(button);
    };
    quiet(QStringLiteral("disconnect this computer"), "leave", Confirmation::leave);
    // Without a partner there are no computers to let go, so the button is left out.
    if (isPaired(m_model))
        quiet(QStringLiteral("let ") + theirName(m_model) + QStringLiteral("'s computers go"), "release",
              Confirmation::release);
    quiet(QStringLiteral("new link"), "newLink", Confirmation::newLink);
    actions->addStretch();
    column->addLayout(actions);

    auto *versionRow = new QHBoxLayout;
    versionRow->setSpacing(8);
    versionRow->addStretch();
    auto *versionText =
        CardParts::text(version(), DS::body(10), DS::Glass::inkMuted.withAlpha(0.8), box, false);
    versionText->setObjectName(QStringLiteral("version"));
    versionRow->addWidget(versionText);
    // The dot and the button come together or not at all, depending on whether the hook was given.
    if (m_hooks.checkForUpdates) {
        versionRow->addWidget(
            CardParts::text(QStringLiteral("\u00b7"), DS::body(10), DS::Glass::inkMuted, box, false));
        auto *check = CardParts::plainButton(QStringLiteral("check for updates"), DS::body(10),
                                             DS::Glass::inkMuted, box);
        check->setObjectName(QStringLiteral("checkForUpdates"));
        connect(check, &QAbstractButton::clicked, this, [this] { m_hooks.checkForUpdates(); });
        versionRow->addWidget(check);
    }
    versionRow->addStretch();
    column->addLayout(versionRow);
    return box;
}

// Nothing is done yet: the question is remembered and a card put up. What happens next is decided
// in answer().
void BoardPage::ask(Confirmation confirmation)
{
    m_confirming = confirmation;
    const Dialog words = dialog(confirmation, theirName(m_model));
    // One question at a time: a second one takes the place of the first, which is dropped
    // unanswered. Without an earlier card this deletes null, which does nothing.
    delete m_dialog;
    // Asked on the page, in its own glass, over everything else on it.
    m_dialog = new ConfirmationCard({words.title, words.message, words.action, keepIt}, driver(), this);
    connect(m_dialog.data(), &ConfirmationCard::answered, this, &BoardPage::answer);
}

// Null while no question is being asked.
ConfirmationCard *BoardPage::confirmationCard() const
{
    return m_dialog.data();
}

// Puts the question away first, whatever the answer was, and only then acts on it.
void BoardPage::answer(bool confirmed)
{
    // Copied before the reset, because the rest of the function still needs to know what was
    // asked.
    const auto confirmation = m_confirming;
    m_confirming.reset();
    if (m_dialog) {
        m_dialog->hide();
        // The card is the sender of the signal being handled, so it can't be deleted here
        // directly. The pointer is cleared at once, so the card no longer counts as open.
        m_dialog->deleteLater();
        m_dialog = nullptr;
        setFocus(); // Escape closes the page again
    }
    // A refusal ends here, and so does an answer that arrives when nothing was asked.
    if (!confirmed || !confirmation)
        return;
    CardParts::startDetached(
        [model = QPointer<AppModel>(&m_model), c = *confirmation](CancellationToken) -> QCoro::Task<> {
            // The work holds a copy of the choice and a weak pointer to the model, and nothing of
            // the page, so closing the page doesn't pull anything from under it.
            if (!model)
                co_return;
            switch (c) {
            case Confirmation::leave:
                co_await model->membership().leaveBoard();
                break;
            case Confirmation::release:
                co_await model->membership().releasePartner();
                break;
            case Confirmation::newLink:
                co_await model->membership().replaceBoardLink();
                break;
            }
        });
}

// Paints only what lies behind the card; the card is a child widget and paints itself on top.
void BoardPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The blur and the dimming come and go with the card.
    painter.setOpacity(shown());
    // Stretched to the page's present size, as the picture was taken only once and the window may
    // have been resized since.
    if (!m_blurred.isNull())
        painter.drawImage(QRectF(rect()), m_blurred);
    // The painter's opacity multiplies this one: halfway through the motion, 0.12 dims by 0.06.
    painter.fillRect(rect(), withAlpha(DS::Glass::ink, 0.12));
}

// The card's geometry includes the room for its shadow, so a click just outside the visible edge
// doesn't close the page yet.
void BoardPage::mousePressEvent(QMouseEvent *event)
{
    // A click on the dimmed surround closes the page.
    if (!m_card->geometry().contains(event->position().toPoint()))
        close();
    QWidget::mousePressEvent(event);
}

void BoardPage::keyPressEvent(QKeyEvent *event)
{
    // Accepted, so that the same Escape doesn't travel on to the parent and close something else
    // there. Other keys go to the base class, which lets them pass.
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quillet
