/*
 * Asks which of a board's two people is at this computer and passes the answer to the host's
 * callbacks. The static helpers work out the names, the order and the titles from the pairing data
 * alone, and the constructor builds its buttons from them. Claiming the seat is separate:
 * takeSeat() works on the model and needs no widget, so it can finish after the question has left
 * the screen.
 */
#include "choose_person.h"

#include "app/model/app_model.h"
#include "app/pairing/board_membership.h"
#include "card_parts.h"

#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/tokens.h"
#include "glass_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet {

namespace {

// Spaces and tabs only: a name's line breaks are its own.
QString trimmedSpaces(const QString &text)
{
    // Narrows the range from both ends and copies once. Text of blanks only ends with start equal
    // to end and gives an empty string; in " Ann\n " the trimming stops at the line break and
    // leaves "Ann\n".
    qsizetype start = 0, end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

QLabel *plainLabel(const QString &text, const QFont &font, const Rgba &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(colour));
    label->setPalette(palette);
    return label;
}

} // namespace

QString ChoosePerson::name(const PairingPeople &people, PartnerID seat)
{
    const QString trimmed = trimmedSpaces(people.names.value(seat));
    // A name made only of spaces and tabs counts as no name, so the button never reads just "i'm
    // ".
    if (!trimmed.isEmpty())
        return trimmed;
    return seat == PartnerID::a ? QStringLiteral("the one who made it") : QStringLiteral("the other one");
}

std::array<PartnerID, 2> ChoosePerson::order(const PairingPeople &people)
{
    // other() supplies the second seat, so both seats appear once whichever is suggested.
    return {people.suggested, other(people.suggested)};
}

QString ChoosePerson::buttonTitle(const PairingPeople &people, PartnerID seat)
{
    return QStringLiteral("i'm ") + name(people, seat);
}

ChoosePerson::ChoosePerson(PairingPeople people, std::function<void(PartnerID)> onChoose,
                           std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_people(std::move(people))
{
    // The column takes the host's whole width, its words centred line by
    // line: a column centred at its own preferred width would lay the
    // wrapped sentences out narrower than the height they were given.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(6);
    // Both sentences wrap, and their nested layout keeps them closer together (6) than the parts
    // of the column (16).
    heading->addWidget(plainLabel(QStringLiteral("which of you is this computer?"),
                                  DS::display(25, QFont::Bold), DS::Glass::ink, this));
    heading->addWidget(plainLabel(
        QStringLiteral("you're both on this board already — a new computer just needs to know whose it is."),
        DS::body(12.5), DS::Glass::inkMuted, this));
    column->addLayout(heading);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    // Reads m_people, because the people argument was moved into it in the initialiser list and
    // must not be used here.
    for (const PartnerID seat : order(m_people)) {
        const bool suggested = seat == m_people.suggested;
        auto *button = new GlassButton(
            buttonTitle(m_people, seat),
            GlassButtonStyle(suggested ? GlassButtonStyle::Weight::primary : GlassButtonStyle::Weight::quiet,
                             GlassButtonStyle::ControlSize::large),
            this);
        // Named by role, not by seat: the same seat can be "suggested" on one board and "other" on
        // the next.
        button->setObjectName(suggested ? QStringLiteral("suggested") : QStringLiteral("other"));
        // The callback and the seat are captured by value, since the constructor's arguments and
        // the loop variable are gone by the time of a click. An empty callback is allowed and
        // makes the click do nothing.
        connect(button, &QAbstractButton::clicked, this, [onChoose, seat] {
            if (onChoose)
                onChoose(seat);
        });
        buttons->addWidget(button);
    }
    buttons->addStretch();
    column->addLayout(buttons);

    auto *notNow = new QPushButton(QStringLiteral("not now"), this);
    notNow->setObjectName(QStringLiteral("notNow"));
    notNow->setFlat(true);
    notNow->setFont(DS::body(11.5));
    notNow->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                              .arg(toQColor(DS::Glass::inkMuted).name()));
    connect(notNow, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    // Keeps its own width and is centred, unlike the heading, which takes the full column.
    column->addWidget(notNow, 0, Qt::AlignHCenter);
}

// Returns at once; the join runs as a detached task and its result is not reported back here.
void ChoosePerson::takeSeat(AppModel &model, PartnerID seat)
{
    CardParts::startDetached([model = QPointer<AppModel>(&model), seat](CancellationToken) -> QCoro::Task<> {
        // Tested inside the task, because the model may be gone or the phase may have moved on
        // since the press. In either case nothing is joined.
        if (!model || model->membership().pairing().kind != BoardMembership::PairingPhase::Kind::choosing)
            co_return;
        // Copied out before the join, so the argument does not depend on a pairing state that may
        // change while the join is awaited.
        const auto door = model->membership().pairing().door;
        co_await model->membership().join(door, seat, false);
    });
}

} // namespace quillet
