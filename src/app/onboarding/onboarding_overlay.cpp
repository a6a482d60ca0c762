/*
 * Shows one card at a time for the model's onboarding step, over a thin veil. Buttons change no
 * card themselves: they send a press to the model, whose onboardingChanged leads back to follow(),
 * which drops the old card and builds the next. The pointers to the card, its name field and its
 * button belong to the current card and are null when it has no such part, so handlers that live
 * as long as the overlay must test them. The name goes to the model on each edit and comes back
 * through myDisplayNameChanged.
 */
#include "onboarding_overlay.h"

#include "app/model/app_model.h"
#include "bring_them_over_view.h"
#include "card_parts.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/tokens.h"
#include "glass_button.h"
#include "name_field.h"
#include "together_badge.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quillet {

using Step = OnboardingSteps::Step;
using Press = OnboardingSteps::Press;
using Weight = GlassButtonStyle::Weight;
using Size = GlassButtonStyle::ControlSize;

// The sleeper and the permission source are kept because cards are built at later steps, not here.
// The model and the image store are not owned and have to outlive the overlay.
OnboardingOverlay::OnboardingOverlay(AppModel &model, std::shared_ptr<Sleeping> sleeper,
                                     PermissionRowsView::Source permissions, const BoardImageStore *images,
                                     QWidget *parent)
    : QWidget(parent), m_model(model), m_sleeper(std::move(sleeper)), m_permissions(std::move(permissions)),
      m_images(images)
{
    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    connect(&model, &AppModel::onboardingChanged, this, &OnboardingOverlay::follow);
    connect(&model, &AppModel::myDisplayNameChanged, this, [this] {
        // The name can change on any step, and only the welcome card has this button and the
        // field.
        if (m_makeItYours)
            m_makeItYours->setEnabled(OnboardingSteps::hasName(m_model.myDisplayName()));
        // A change typed in the field comes back here with the same text. Setting it again would
        // throw the cursor to the end in the middle of an edit.
        if (m_name && m_name->text() != m_model.myDisplayName())
            m_name->setText(m_model.myDisplayName());
    });
    // The signal tells only of later changes, so a step already set in the model gets its card
    // here.
    follow();
}

// Null when no step is set. The pointer is good only until the step changes, as follow() then
// gives the card up for deletion.
QWidget *OnboardingOverlay::card() const
{
    return m_card;
}

void OnboardingOverlay::follow()
{
    const auto step = m_model.onboarding();
    // With no step the overlay is not there at all: the editor takes every
    // click. Set on every call, the first (at construction) included, so an
    // overlay built with no step lets clicks through from the start.
    setAttribute(Qt::WA_TransparentForMouseEvents, !step);
    // A repeated signal for the step on show keeps the card, and with it the focus and cursor in
    // the name field. The second test makes sure that a card exists exactly when there is a step.
    if (step == m_shown && (m_card != nullptr) == step.has_value())
        return;
    m_shown = step;
    // The old card may be handling the very key or click that moved the step on.
    if (m_card) {
        // Hidden at once, so that it takes no room beside the new card until the event loop
        // deletes it.
        m_card->hide();
        m_card->deleteLater();
    }
    // All three are cleared before building. Only buildWelcome() sets the last two again, so on
    // the other cards they stay null.
    m_card = nullptr;
    m_name = nullptr;
    m_makeItYours = nullptr;
    if (!step) {
        // Repaints without the veil, since paintEvent() draws nothing once m_shown is empty.
        update();
        return;
    }
    const int room = GlassCard::shadowRoom;
    m_card = new GlassCard(30, this);
    // The shadow's room is added outside the nominal width and taken back by the side margins. A
    // 420 card is 420 + 2 * room wide, and its content gets 420 - 2 * 34 = 352. From top to bottom
    // the room is split unevenly, half above and one and a half below.
    m_card->setFixedWidth(int(OnboardingSteps::cardWidth(*step)) + 2 * room);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(34 + room, 30 + room / 2, 34 + room, 30 + room * 3 / 2);
    // The build functions use m_card as the parent of their content, so it has to be set before
    // this point.
    switch (*step) {
    case Step::welcome:
        column->addWidget(buildWelcome());
        break;
    case Step::bringThemOver:
        column->addWidget(buildBringThemOver());
        break;
    case Step::makeItYours:
        column->addWidget(buildMakeItYours());
        break;
    }
    layout()->addWidget(m_card);
    update();
}

// Builds the only card that sets m_name and m_makeItYours. The title is put together once, from
// the presence and partner at the time of building.
QWidget *OnboardingOverlay::buildWelcome()
{
    auto *content = new QWidget(m_card);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(18);
    column->addWidget(new TogetherBadge(m_model, 54, m_images, content), 0, Qt::AlignHCenter);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(CardParts::text(OnboardingSteps::welcomeTitle(m_model.presence(), m_model.partner()),
                                       DS::display(30, QFont::Bold), DS::Glass::ink, content));
    heading->addWidget(
        CardParts::text(QStringLiteral("this window is on both your desks. pin something here and it's "
                                       "behind their icons the moment you send it."),
                        DS::body(12.5), DS::Glass::inkMuted, content));
    column->addLayout(heading);
    auto *nameBox = new QVBoxLayout;
    nameBox->setSpacing(6);
    nameBox->addWidget(CardParts::text(QStringLiteral("what should we call you?"), DS::body(12.5),
                                       DS::Glass::inkMuted, content));
    m_name = new NameField(content);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(QStringLiteral("your name"));
    m_name->setFont(DS::display(22, QFont::Bold));
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setFrame(false);
    m_name->setFixedWidth(230);
    // The ink colour goes in as #rrggbb. Focus changes only the bottom border, from 1px to 2px and
    // to another colour.
    m_name->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: %1; border-bottom: 1px solid "
                       "rgba(58,48,42,38); padding: 8px 0; } QLineEdit:focus { border-bottom: 2px "
                       "solid rgba(201,74,102,140); }")
            .arg(toQColor(DS::Glass::ink).name()));
    m_name->setText(m_model.myDisplayName());
    nameBox->addWidget(m_name, 0, Qt::AlignHCenter);
    column->addLayout(nameBox);
    // textEdited fires for the person's edits but not for setText(), so filling the field from the
    // model never writes back to it.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setMyDisplayName(text); });
    // Return does not pass through the button, so its disabled state cannot stop a blank name
    // here. The check in OnboardingSteps::after() does, and the card stays.
    connect(m_name, &QLineEdit::returnPressed, this,
            [this] { OnboardingSteps::press(m_model, Press::returnInName); });
    m_makeItYours = new GlassButton(QStringLiteral("make it yours"),
                                    GlassButtonStyle(Weight::primary, Size::large), content);
    m_makeItYours->setObjectName(QStringLiteral("makeItYours"));
    // The model may already hold a name, and no change signal would come to enable the button
    // then.
    m_makeItYours->setEnabled(OnboardingSteps::hasName(m_model.myDisplayName()));
    connect(m_makeItYours, &QAbstractButton::clicked, this,
            [this] { OnboardingSteps::press(m_model, Press::makeItYours); });
    column->addWidget(m_makeItYours, 0, Qt::AlignHCenter);
    // The field takes the keyboard when the card appears (see eventFilter).
    m_name->installEventFilter(this);
    return content;
}

// The one press this card sends is sendLater. Any other move away from it starts in the model and
// arrives through follow(), like every step change.
QWidget *OnboardingOverlay::buildBringThemOver()
{
    auto *content = new QWidget(m_card);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(CardParts::text(QStringLiteral("now bring them over"), DS::display(32, QFont::Bold),
                                       DS::Glass::ink, content));
    heading->addWidget(
        CardParts::text(QStringLiteral("send them our link. it works on any computer, any time — even a "
                                       "month from now, even if they lose it and you send it again."),
                        DS::body(12.5), DS::Glass::inkMuted, content));
    column->addLayout(heading);
    column->addWidget(new BringThemOverView(m_model, false, m_sleeper, content));
    column->addWidget(CardParts::text(QStringLiteral("this moves on by itself the moment they're here"),
                                      DS::body(11), DS::Glass::inkMuted, content));
    auto *later = CardParts::plainButton(QStringLiteral("i'll send it later"), DS::body(12, QFont::DemiBold),
                                         DS::Glass::inkMuted, content);
    later->setObjectName(QStringLiteral("sendLater"));
    connect(later, &QAbstractButton::clicked, this,
            [this] { OnboardingSteps::press(m_model, Press::sendLater); });
    column->addWidget(later, 0, Qt::AlignHCenter);
    return content;
}

// The rows get a copy of the permission source, not the moved original, because this card can be
// built more than once. Done clears the step, after which follow() removes the card and lets
// clicks through.
QWidget *OnboardingOverlay::buildMakeItYours()
{
    auto *content = new QWidget(m_card);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(CardParts::text(QStringLiteral("make it yours"), DS::display(32, QFont::Bold),
                                       DS::Glass::ink, content));
    heading->addWidget(
        CardParts::text(QStringLiteral("each of these asks your computer once, only when you press it. "
                                       "skip any of them — the board works without all four."),
                        DS::body(12.5), DS::Glass::inkMuted, content));
    column->addLayout(heading);
    column->addWidget(new PermissionRowsView(m_permissions, false, content));
    auto *done =
        new GlassButton(QStringLiteral("done"), GlassButtonStyle(Weight::primary, Size::large), content);
    done->setObjectName(QStringLiteral("done"));
    connect(done, &QAbstractButton::clicked, this, [this] { OnboardingSteps::press(m_model, Press::done); });
    column->addWidget(done, 0, Qt::AlignHCenter);
    return content;
}

bool OnboardingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The welcome card without a name gives its field the keyboard as it
    // appears: a person who types at once types their name. On the next
    // turn, once what shows the card (the editor taking the first-run card's
    // place, whose code boxes had the keyboard) is done moving the focus.
    if (watched == m_name && event->type() == QEvent::Show &&
        !OnboardingSteps::hasName(m_model.myDisplayName())) {
        // The field can be deleted or hidden between this call and the next turn, when the step
        // moves on at once. The guarded pointer covers the first case and the visibility test the
        // second.
        QMetaObject::invokeMethod(
            m_name,
            [field = QPointer<QLineEdit>(m_name)] {
                if (field && field->isVisible())
                    field->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
    // The show event is only watched and goes on to the field as usual.
    return QWidget::eventFilter(watched, event);
}

void OnboardingOverlay::paintEvent(QPaintEvent *)
{
    // Must agree with follow(), which lets clicks through in the same case: a veil without a step
    // would look like a block that is not there.
    if (!m_shown)
        return;
    QPainter painter(this);
    QColor veil = toQColor(DS::Glass::ink);
    veil.setAlphaF(0.1);
    painter.fillRect(rect(), veil);
}

} // namespace quillet
