/*
 * Builds the cards shown before this computer has a board and keeps them in step with the model.
 * The cards are built once, hidden, in a single column; follow() then reads the model and the card
 * chooser afresh, sets the words and buttons, and has showCard() swap the visible card. Model
 * signals lead back to follow(), so handlers change the model and leave the display to it.
 * Starting and coming back both go through begin(), which marks the view as waiting before its
 * task runs and releases it if no board came of it.
 */
#include "first_run_view.h"

#include "app/menus/menu_bar_label.h"
#include "app/model/app_model.h"
#include "card_parts.h"
#include "choose_person.h"
#include "core/support/logging.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/tokens.h"
#include "glass_button.h"
#include "join_panel.h"
#include "name_field.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"
#include "widgets/support/board_environment.h"
#include "widgets/window/window_backdrop.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quillet {

using Phase = BoardMembership::PairingPhase;
using Weight = GlassButtonStyle::Weight;
using Size = GlassButtonStyle::ControlSize;

namespace {

// The name field: plain, centred, with the underline that turns thread-red on focus.
class UnderlinedNameField : public NameField {
public:
    explicit UnderlinedNameField(QWidget *parent) : NameField(parent)
    {
        setPlaceholderText(QStringLiteral("your name"));
        setFont(DS::display(22, QFont::Bold));
        setAlignment(Qt::AlignCenter);
        setFrame(false);
        setFixedWidth(230);
        // The 8 points above and below the text leave a strip at the bottom edge where
        // paintEvent() draws the underline clear of the letters.
        setTextMargins(0, 8, 0, 8);
        setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                          .arg(toQColor(DS::Glass::ink).name()));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints first, and its painter is finished before the one below opens on
        // the same widget. The line is then laid over the result: 2 points high with rounded ends
        // of radius 1 when focused, otherwise 1 point high with radius 0.5.
        NameField::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool focused = hasFocus();
        QColor colour = toQColor(focused ? DS::thread : DS::Glass::ink);
        colour.setAlphaF(focused ? 0.55 : 0.15);
        const double height = focused ? 2 : 1;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(0, this->height() - height, width(), height), height / 2, height / 2);
    }
};

} // namespace

FirstRunView::FirstRunView(AppModel &model, std::shared_ptr<Sleeping> sleeper, QWidget *parent)
    : QWidget(parent), m_model(model), m_cards(new FirstRunCard(model, std::move(sleeper), this)),
      m_driver(std::make_unique<AnimationDriver>(SystemClock::shared())),
      m_backdrop(std::make_unique<WindowBackdrop>(*m_driver))
{
    // The window behind the card, still and without words: nothing is known yet.
    BoardPresence nobody;
    nobody.paired.clear();
    m_backdrop->setBackground(BackgroundID::oat);
    m_backdrop->setPresence(nobody);
    m_backdrop->setEditable(false);
    // The scene is only scenery here, so both of its actions do nothing.
    m_backdrop->setActions([] {}, [] {});
    BoardEnvironment environment = m_backdrop->environment();
    environment.windowCurtainWordsHidden = true;
    // The curtain and the hover lift stand still while the system asks for less motion.
    const AmbientMotionMonitor &motion = AmbientMotionMonitor::shared();
    environment.reduceMotion = motion.reduceMotion();
    m_backdrop->setEnvironment(environment);
    m_driver->followReduceMotion(motion);
    connect(&motion, &AmbientMotionMonitor::reduceMotionChanged, this, [this](bool reduce) {
        // The environment is read again and only one value changed, so the other settings, such as
        // the hidden curtain words, stay as they are when the whole is set back.
        BoardEnvironment now = m_backdrop->environment();
        now.reduceMotion = reduce;
        m_backdrop->setEnvironment(now);
    });
    // The backdrop is no child widget with a paint event of its own: it appears only when this
    // view paints, so its changes have to ask for a repaint here.
    connect(m_backdrop.get(), &WindowBackdrop::changed, this, [this] { update(); });

    setMinimumSize(620, 560);
    auto *outer = new QVBoxLayout(this);
    const int room = GlassCard::shadowRoom;
    // The card widget is larger than its glass by the room for the shadow: one room at each side,
    // half a room above and one and a half below. Taking the same amounts off the margins keeps
    // the glass itself at least 40 points from the window's edges. The card's fixed width and
    // inner margins add them back, so the words get 420 - 2 * 38 = 344 points.
    outer->setContentsMargins(40 - room, 40 - room / 2, 40 - room, 40 - room * 3 / 2);
    outer->addStretch();
    m_card = new GlassCard(30, this);
    m_card->setFixedWidth(420 + 2 * room);
    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(38 + room, 34 + room / 2, 38 + room, 34 + room * 3 / 2);
    // Every card lives in one column and only the current one is shown, so the
    // glass is as tall as the card it carries.
    m_stack = new QWidget(m_card);
    auto *stackLayout = new QVBoxLayout(m_stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(m_stack);
    // Centred by stretches, not by alignment: an aligned item is asked its
    // height for the whole row's width, and the card's words wrap at its own.
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_card);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();

    // These have to be built before follow() first runs, since it uses the labels, buttons and
    // rows they create without testing for null.
    m_hello = buildHello();
    m_join = buildJoin();
    m_settling = buildSettling();
    m_locked = buildLocked();
    // Only a holder for now: the panel inside needs the two people's names, which come with the
    // choosing phase, so follow() fills it then.
    m_choosingHost = new QWidget(m_stack);
    (new QVBoxLayout(m_choosingHost))->setContentsMargins(0, 0, 0, 0);
    m_hello->setObjectName(QStringLiteral("helloCard"));
    m_join->setObjectName(QStringLiteral("joinCard"));
    m_settling->setObjectName(QStringLiteral("settlingCard"));
    m_locked->setObjectName(QStringLiteral("lockedCard"));
    m_choosingHost->setObjectName(QStringLiteral("choosingCard"));
    // showCard() hides only the card it showed last, so a card left visible here would stay in the
    // column beside the current one.
    for (QWidget *card : {m_hello, m_join, m_settling, m_locked, m_choosingHost}) {
        stackLayout->addWidget(card);
        card->hide();
    }

    connect(m_cards, &FirstRunCard::changed, this, &FirstRunView::follow);
    connect(&model, &AppModel::boardLinkChanged, this, &FirstRunView::follow);
    connect(&model, &AppModel::boardLinkKnownChanged, this, &FirstRunView::follow);
    connect(&model, &AppModel::tokenChanged, this, &FirstRunView::follow);
    connect(&model, &AppModel::connectionRejectedChanged, this, &FirstRunView::follow);
    connect(&model, &AppModel::myDisplayNameChanged, this, &FirstRunView::follow);
    // Signals tell only of later changes; this first pass takes in the state the model already has
    // and picks the opening card.
    follow();
}

FirstRunView::~FirstRunView() = default;

bool FirstRunView::hasName() const
{
    // A name of spaces alone counts as none, though the field and the model keep the text as
    // typed.
    return !m_model.myDisplayName().trimmed().isEmpty();
}

QWidget *FirstRunView::title(QWidget *parent, QLabel **subtitle)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *icon = new QLabel(box);
    icon->setPixmap(MenuBarLabel::iconNamed(QStringLiteral("heart.fill")).pixmap(76, 76));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addWidget(
        CardParts::text(QStringLiteral("quillet"), DS::display(52, QFont::Bold), DS::Glass::ink, box));
    auto *line = CardParts::text({}, DS::body(14.5), DS::Glass::inkMuted, box);
    // Said once the keyring has told whether this computer keeps a way back;
    // its place is kept meanwhile, so nothing moves when it comes.
    QSizePolicy keepsItsPlace = line->sizePolicy();
    keepsItsPlace.setRetainSizeWhenHidden(true);
    line->setSizePolicy(keepsItsPlace);
    // Several cards carry this title, so their lines are collected and follow() changes them
    // together, whichever card is showing.
    m_subtitles << line;
    column->addWidget(line);
    if (subtitle)
        *subtitle = line;
    return box;
}

QWidget *FirstRunView::buildHello()
{
    auto *card = new QWidget(m_stack);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addWidget(title(card, nullptr));

    auto *nameBox = new QVBoxLayout;
    nameBox->setSpacing(6);
    nameBox->addWidget(CardParts::text(QStringLiteral("what should we call you?"), DS::body(12.5),
                                       DS::Glass::inkMuted, card));
    m_name = new UnderlinedNameField(card);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setText(m_model.myDisplayName());
    nameBox->addWidget(m_name, 0, Qt::AlignHCenter);
    column->addLayout(nameBox);
    // textEdited comes only from the person's own typing, not from setText(). The name follow()
    // writes into the field is therefore not sent back to the model as if it had been typed.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setMyDisplayName(text); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        // Like the buttons, the field does nothing while a start or join is under way.
        if (waiting())
            return;
        // The same choice as the primary button makes, except that Return with neither a way back
        // nor a name does nothing: start() would only move the focus to this field, which already
        // has it.
        if (m_model.membership().comeBackLink())
            comeBack();
        else if (hasName())
            start();
    });

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    auto *primaryRow = new QWidget(card);
    auto *primaryLayout = new QHBoxLayout(primaryRow);
    primaryLayout->setContentsMargins(0, 0, 0, 0);
    // Made without a label, as its words depend on the state; follow() sets them before the card
    // is first shown.
    m_primary = new GlassButton({}, GlassButtonStyle(Weight::primary, Size::large), primaryRow);
    m_primary->setObjectName(QStringLiteral("primary"));
    m_primary->setMinimumWidth(200);
    primaryLayout->addWidget(m_primary, 0, Qt::AlignHCenter);
    buttons->addWidget(primaryRow);
    // The way back is looked up at the click, by the same test that gives the button its words in
    // follow(), so one button serves both purposes.
    connect(m_primary, &QAbstractButton::clicked, this, [this] {
        if (m_model.membership().comeBackLink())
            comeBack();
        else
            start();
    });
    m_haveLink = new GlassButton(QStringLiteral("i have their link or code"),
                                 GlassButtonStyle(Weight::quiet, Size::regular), card);
    m_haveLink->setObjectName(QStringLiteral("haveLink"));
    buttons->addWidget(m_haveLink, 0, Qt::AlignHCenter);
    connect(m_haveLink, &QAbstractButton::clicked, m_cards, &FirstRunCard::goToJoin);
    m_startInstead = CardParts::plainButton(QStringLiteral("start a new board instead"),
                                            DS::body(12, QFont::DemiBold), DS::Glass::inkMuted, card);
    m_startInstead->setObjectName(QStringLiteral("startInstead"));
    buttons->addWidget(m_startInstead, 0, Qt::AlignHCenter);
    // Goes straight to start(), passing over the kept way back that the primary button would use.
    // follow() shows this button only when there is such a way back.
    connect(m_startInstead, &QAbstractButton::clicked, this, &FirstRunView::start);
    column->addLayout(buttons);

    m_failure = CardParts::text({}, DS::body(12), DS::thread, card);
    m_failure->setObjectName(QStringLiteral("failure"));
    m_failure->setFixedWidth(320);
    column->addWidget(m_failure, 0, Qt::AlignHCenter);
    return card;
}

QWidget *FirstRunView::buildJoin()
{
    auto *card = new QWidget(m_stack);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(6);
    // A computer that keeps a way back to a board is greeted as one who
    // comes back here too: a link it opens shows its join on this card.
    m_joinGreeting =
        CardParts::text(QStringLiteral("welcome back"), DS::body(14.5), DS::Glass::inkMuted, card);
    m_joinGreeting->setObjectName(QStringLiteral("joinGreeting"));
    heading->addWidget(m_joinGreeting);
    heading->addWidget(CardParts::text(QStringLiteral("join their board"), DS::display(30, QFont::Bold),
                                       DS::Glass::ink, card));
    heading->addWidget(
        CardParts::text(QStringLiteral("open the link they sent you — it comes right here. or:"),
                        DS::body(12.5), DS::Glass::inkMuted, card));
    column->addLayout(heading);
    column->addWidget(
        new JoinPanel(m_model, QStringLiteral("type their six digits, or paste the link"), card));
    auto *back = CardParts::plainButton(QStringLiteral("\u2039 back"), DS::body(12, QFont::DemiBold),
                                        DS::Glass::inkMuted, card);
    back->setObjectName(QStringLiteral("back"));
    // The step belongs to m_cards. Its changed signal brings follow(), which swaps the card, so
    // nothing is shown or hidden from here.
    connect(back, &QAbstractButton::clicked, m_cards, &FirstRunCard::goBack);
    column->addWidget(back, 0, Qt::AlignHCenter);
    return card;
}

QWidget *FirstRunView::buildSettling()
{
    auto *card = new QWidget(m_stack);
    card->setMinimumHeight(200);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(title(card, nullptr));
    m_settlingRow = new QWidget(card);
    auto *row = new QHBoxLayout(m_settlingRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch();
    row->addWidget(new Spinner(DS::thread, m_settlingRow));
    row->addWidget(CardParts::text(QStringLiteral("finding your board\u2026"), DS::body(13),
                                   DS::Glass::inkMuted, m_settlingRow, false));
    row->addStretch();
    // The row keeps its place while hidden: the card does not grow when it
    // comes, so only the row is drawn anew, and it reaches the screen at once.
    QSizePolicy keepsItsPlace = m_settlingRow->sizePolicy();
    keepsItsPlace.setRetainSizeWhenHidden(true);
    m_settlingRow->setSizePolicy(keepsItsPlace);
    column->addWidget(m_settlingRow);
    column->addStretch();
    return card;
}

QWidget *FirstRunView::buildLocked()
{
    auto *card = new QWidget(m_stack);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(title(card, nullptr));
    auto *words = new QVBoxLayout;
    words->setSpacing(6);
    words->addWidget(CardParts::text(QStringLiteral("this computer's keyring didn't open"),
                                     DS::display(20, QFont::Bold), DS::Glass::ink, card));
    words->addWidget(
        CardParts::text(QStringLiteral("your board is still here — it just needs the keyring to say yes."),
                        DS::body(12.5), DS::Glass::inkMuted, card));
    column->addLayout(words);
    auto *retry =
        new GlassButton(QStringLiteral("try again"), GlassButtonStyle(Weight::primary, Size::large), card);
    retry->setObjectName(QStringLiteral("tryAgain"));
    // Only asks the model to try again. This card stays until the locked state changes, which
    // reaches follow() through m_cards.
    connect(retry, &QAbstractButton::clicked, this, [this] { m_model.retryKeychain(); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return card;
}

bool FirstRunView::waiting() const
{
    // Two sources, because neither covers the whole time: m_asked holds from the press on this
    // view, before the model reports anything, while the working phase also covers joins begun
    // elsewhere, such as by a link or the join panel.
    return m_asked || m_model.membership().pairing().kind == Phase::Kind::working;
}

// Runs `body` (the start or the come-back) with the card waiting from now on.
// The model reports the start's steps only once its task runs, and leaves its
// phase idle again the moment a board is made, while the window is still
// turning to the editor: neither may show the button as pressable between.
template <class Body> void FirstRunView::begin(Body body)
{
    // A second press, or a direct call to start() or comeBack(), is dropped here, so this view
    // never has two of its own tasks under way.
    if (waiting())
        return;
    // Set before follow(), which reads it through waiting(): the button turns to "one moment…" and
    // is disabled within the same press.
    m_asked = true;
    follow();
    // The task can outlive the window, so it holds guarded pointers, which turn null when their
    // object is destroyed, and tests them before use. The view is tested after the wait, as it may
    // have gone in the meantime.
    CardParts::startDetached([view = QPointer<FirstRunView>(this), model = QPointer<AppModel>(&m_model),
                              body = std::move(body)](CancellationToken) -> QCoro::Task<> {
        if (model)
            co_await body(*model);
        // Ended without a board (a failure, a choice, nothing done): the card
        // is the person's again. With one, the editor is coming.
        if (view && !(model && model->token())) {
            // Cleared first, or the follow() after it would still find the card waiting and leave
            // the buttons disabled.
            view->m_asked = false;
            view->follow();
        }
    });
}

void FirstRunView::start()
{
    if (!hasName()) {
        m_name->setFocus(Qt::OtherFocusReason);
        return;
    }
    begin([](AppModel &model) -> QCoro::Task<> { co_await model.membership().startOurBoard(); });
}

void FirstRunView::comeBack()
{
    // Without a link there is nothing to join, and leaving before begin() spares the card a
    // needless turn through its waiting state.
    if (!m_model.boardLink())
        return;
    begin([](AppModel &model) -> QCoro::Task<> {
        // Looked up again because the task runs later than the press and the link may be gone by
        // then. Returning here still passes through the end of begin(), which gives the card back
        // to the person.
        if (!model.boardLink())
            co_return;
        co_await model.membership().join(BoardMembership::JoinDoor::link(model.boardLink()->inviteId),
                                         std::nullopt, false);
    });
}

void FirstRunView::follow()
{
    const Phase &phase = m_model.membership().pairing();
    const bool working = waiting();
    const bool comingBack = m_model.membership().comeBackLink().has_value();
    // No greeting before the keyring has told of a way back: a computer
    // coming back is not greeted as a new one meanwhile.
    const bool greets = comingBack || m_model.boardLinkKnown();
    for (QLabel *line : m_subtitles) {
        line->setText(comingBack ? QStringLiteral("welcome back")
                                 : QStringLiteral("a window between your desk and theirs"));
        line->setVisible(greets);
    }
    m_joinGreeting->setVisible(comingBack);

    // Written only when different: setText() moves the cursor to the end, and this runs again
    // after each typed character changes the name, so someone correcting the middle of a name
    // would lose their place.
    if (m_name->text() != m_model.myDisplayName())
        m_name->setText(m_model.myDisplayName());
    const QString primary =
        comingBack ? QStringLiteral("come back to our board") : QStringLiteral("start our board");
    m_primary->setText(working ? QStringLiteral("one moment\u2026") : primary);
    // A way back is enough without a name; a fresh start needs one. With a blank name and no way
    // back the button is disabled and its tooltip says why.
    m_primary->setEnabled(!working && (comingBack || hasName()));
    m_primary->setToolTip(
        !comingBack && !hasName() ? QStringLiteral("your name first — it's what they'll see") : QString());
    m_haveLink->setEnabled(!working);
    m_startInstead->setVisible(comingBack);
    // A new board needs a name even on a computer that can come back, so with a blank name the
    // primary button may be enabled while this one is not.
    m_startInstead->setEnabled(!working && hasName());
    m_failure->setVisible(phase.kind == Phase::Kind::failed);
    m_failure->setText(phase.message);
    // Asks whether the row would show if its card did, so the answer holds while the settling card
    // itself is hidden. The log then gets a line when the row changes, not at each pass.
    if (m_settlingRow->isVisibleTo(m_settling) != m_cards->showsSettling())
        qCDebug(lcApp).noquote() << (m_cards->showsSettling()
                                         ? QStringLiteral("first-run card: finding your board")
                                         : QStringLiteral("first-run card: title alone"));
    m_settlingRow->setVisible(m_cards->showsSettling());

    switch (m_cards->card()) {
    case FirstRunCard::Card::locked:
        showCard(m_locked);
        break;
    case FirstRunCard::Card::settling:
        showCard(m_settling);
        break;
    case FirstRunCard::Card::choosing:
        // The panel is rebuilt only for other people, so repeated passes keep the one in use. Its
        // key is both names with a line break between, which tells "ab" and "c" from "a" and "bc".
        if (!m_choose ||
            m_choose->property("people").toString() !=
                phase.people.names.value(PartnerID::a) + u'\n' + phase.people.names.value(PartnerID::b)) {
            if (m_choose) {
                // Hidden at once so that it leaves the column, but deleted only when control is
                // back in the event loop, so a call still running inside the old panel can finish.
                m_choose->hide();
                m_choose->deleteLater();
            }
            m_choose = new ChoosePerson(
                phase.people, [this](PartnerID seat) { ChoosePerson::takeSeat(m_model, seat); },
                [this] {
                    // Goes back to idle only from choosing; a phase that has moved on, to working
                    // for instance, is not overwritten.
                    if (m_model.membership().pairing().kind == Phase::Kind::choosing)
                        m_model.membership().setPairing(Phase::idle());
                },
                m_choosingHost);
            // Must be put together exactly as in the test above, or the panel would be rebuilt on
            // each pass.
            m_choose->setProperty("people", phase.people.names.value(PartnerID::a) + u'\n' +
                                                phase.people.names.value(PartnerID::b));
            m_choosingHost->layout()->addWidget(m_choose);
        }
        showCard(m_choosingHost);
        break;
    case FirstRunCard::Card::join:
        showCard(m_join);
        break;
    case FirstRunCard::Card::hello:
        showCard(m_hello);
        break;
    }
}

void FirstRunView::showCard(QWidget *card)
{
    // follow() calls this on each pass, mostly with the card already showing. Leaving here keeps
    // the focus step below to real changes of card.
    if (m_current == card)
        return;
    // The old card goes before the new one comes, so the column never has to make room for both.
    if (m_current)
        m_current->hide();
    m_current = card;
    card->show();
    qCDebug(lcApp).noquote() << QStringLiteral("first-run card: %1").arg(card->objectName());
    // The hello card asks for a name first: its field takes the keyboard
    // whenever the card comes with nothing else holding it (after the
    // settling card, which holds nothing, as on a plain first open).
    const QWidget *focused = window()->focusWidget();
    // A window remembers its focus widget even when that is hidden, so one left behind on the card
    // just hidden must not count as holding the keyboard.
    if (card == m_hello && (!focused || !focused->isVisible()))
        m_name->setFocus(Qt::OtherFocusReason);
}

void FirstRunView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The backdrop has no geometry of its own and learns its size and the screen's scale from
    // here.
    m_backdrop->setSize(QSizeF(size()));
    m_backdrop->setDeviceScale(devicePixelRatioF());
}

void FirstRunView::paintEvent(QPaintEvent *)
{
    // The still window scene under a cream wash; it takes no clicks.
    QPainter painter(this);
    // The scene goes down first and the wash over it. Both ends of the wash share one colour and
    // differ only in opacity, from 0.16 at the top to 0.32 at the bottom, so about 0.24 halfway.
    m_backdrop->paint(painter);
    QLinearGradient wash(0, 0, 0, height());
    QColor top = toQColor(DS::Glass::cream), bottom = top;
    top.setAlphaF(0.16);
    bottom.setAlphaF(0.32);
    wash.setColorAt(0, top);
    wash.setColorAt(1, bottom);
    painter.fillRect(rect(), wash);
}

} // namespace quillet
