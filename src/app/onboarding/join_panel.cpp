/*
 * Turns pasted text or a typed code into a join door and hands it to the model's membership. The
 * signals of the code boxes and an accepted paste all end in join(), which starts a detached task
 * and reads no result. Progress and failure come back through pairingChanged, and follow() sets
 * every status widget from the phase alone. A refused paste takes the same road: it puts a failed
 * phase into the model instead of writing to the label.
 */
#include "join_panel.h"

#include "app/model/app_model.h"
#include "app/pairing/invite_link.h"
#include "card_parts.h"
#include "code_boxes.h"
#include "design/fonts.h"
#include "design/tokens.h"
#include "glass_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace quillet {

using Phase = BoardMembership::PairingPhase;

JoinPanel::Taken JoinPanel::take(const QString &pasted)
{
    // The link is tried first, so text that could be read as both is taken as a link.
    if (auto id = InviteLink::inviteIdFromPastedText(pasted))
        return BoardMembership::JoinDoor::link(*id);
    if (auto code = InviteLink::codeFromPastedText(pasted))
        return BoardMembership::JoinDoor::code(*code);
    return notALinkOrCode;
}

JoinPanel::JoinPanel(AppModel &model, const QString &caption, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(CardParts::text(caption, DS::body(12.5), DS::Glass::inkMuted, this));
    m_boxes = new CodeBoxes(true, this);
    column->addWidget(m_boxes, 0, Qt::AlignHCenter);

    auto *status = new QWidget(this);
    // Hidden widgets take no room in a layout, so the minimum height keeps the line from
    // collapsing as its contents are swapped.
    status->setMinimumHeight(26);
    auto *statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(DS::thread, status);
    m_failure = CardParts::text({}, DS::body(11.5), DS::thread, status);
    m_failure->setFixedWidth(280); // a fixed width lets the wrapped sentence take its full height
    m_paste = new GlassButton(
        QStringLiteral("paste"),
        GlassButtonStyle(GlassButtonStyle::Weight::quiet, GlassButtonStyle::ControlSize::small), status);
    m_paste->setObjectName(QStringLiteral("paste"));
    statusLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    statusLayout->addWidget(m_failure, 0, Qt::AlignCenter);
    statusLayout->addWidget(m_paste, 0, Qt::AlignCenter);
    column->addWidget(status);

    connect(m_boxes, &CodeBoxes::submitted, this,
            [this](const QString &digits) { join(BoardMembership::JoinDoor::code(digits)); });
    connect(m_boxes, &CodeBoxes::linkPasted, this,
            [this](const QString &id) { join(BoardMembership::JoinDoor::link(id)); });
    connect(m_paste, &QAbstractButton::clicked, this, [this] {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        const QString text = clipboard ? clipboard->text() : QString();
        // An empty clipboard leaves the phase alone, so a failure already on show stays.
        if (!text.isEmpty())
            takePasted(text);
    });
    connect(&model.membership(), &BoardMembership::pairingChanged, this, &JoinPanel::follow);
    // The signal reports only later changes. Without this call the spinner, the failure and the
    // paste button would all appear together at first.
    follow();
}

void JoinPanel::takePasted(const QString &pasted)
{
    const Taken taken = take(pasted);
    if (const auto *door = std::get_if<BoardMembership::JoinDoor>(&taken))
        join(*door);
    else
        m_model.membership().setPairing(Phase::failed(std::get<QString>(taken)));
}

void JoinPanel::join(BoardMembership::JoinDoor door)
{
    // The panel never waits: the outcome comes back through the phase.
    CardParts::startDetached(
        [model = QPointer<AppModel>(&m_model), door](CancellationToken) -> QCoro::Task<> {
            // The task holds a copy of the door and a guarded pointer to the model, not the panel.
            // If the model is gone when the task gets here, it ends without joining.
            if (model)
                co_await model->membership().join(door, std::nullopt, false);
        });
}

void JoinPanel::follow()
{
    const Phase &phase = m_model.membership().pairing();
    // Working shows the spinner alone, failed shows the sentence with the paste button under it,
    // and any other kind shows the paste button alone.
    const bool working = phase.kind == Phase::Kind::working;
    m_boxes->setWorking(working);
    m_spinner->setVisible(working);
    m_failure->setVisible(phase.kind == Phase::Kind::failed);
    m_failure->setText(phase.message);
    // After a refused paste or a failed join the person pastes again: only a
    // join under way takes the button away.
    m_paste->setVisible(!working);
}

} // namespace quillet
