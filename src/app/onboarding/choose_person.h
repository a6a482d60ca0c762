#pragma once

#include "app/pairing/pairing_records.h"
#include "core/model/partner_id.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

namespace quillet {

class AppModel;

// "which of you is this computer?": one button per seat, the seat the server
// suggests first and primary, the other quiet, and "not now". It only
// reports; the host joins again or goes back to idle.
class ChoosePerson : public QWidget {
    Q_OBJECT
public:
    ChoosePerson(PairingPeople people, std::function<void(PartnerID)> onChoose,
                 std::function<void()> onCancel, QWidget *parent = nullptr);

    // The seat's name trimmed of spaces and tabs; else "the one who made it"
    // for a and "the other one" for b.
    static QString name(const PairingPeople &people, PartnerID seat);
    // The seats in button order: the suggested one first.
    static std::array<PartnerID, 2> order(const PairingPeople &people);
    // "i'm " and the seat's name.
    static QString buttonTitle(const PairingPeople &people, PartnerID seat);
    // Claims `seat` on the board the model is choosing for, unless the choice
    // is over by the time the join starts.
    static void takeSeat(AppModel &model, PartnerID seat);

private:
    PairingPeople m_people;
};

} // namespace quillet
