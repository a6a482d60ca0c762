/*
 * Turns plain readings into a permission row's state, words and control, without side effects. A
 * reading first becomes a State, then controlFor() weighs it against the missing service and the
 * settings page, and notHere() words the reason when nothing can be offered. The switches have no
 * default, so a compiler can warn about a new enum value; the return after each covers values
 * outside the enum.
 */
#include "permission_rows.h"

namespace quillet::PermissionRows {

State windowState(LocationSharing sharing)
{
    switch (sharing) {
    case LocationSharing::closed:
    // While the question is still open the row keeps offering to ask.
    case LocationSharing::asking:
        return State::ask;
    case LocationSharing::denied:
        return State::denied;
    case LocationSharing::sharing:
        return State::on;
    }
    return State::ask;
}

State musicState(bool sharesMusic, bool anyPlayerDenied, bool anyPlayerAnswers)
{
    if (!sharesMusic)
        return State::off;
    // The order decides. Not sharing hides a denial, and one player's denial outweighs another
    // that answers: shared, denied and answering together give denied.
    if (anyPlayerDenied)
        return State::denied;
    return anyPlayerAnswers ? State::on : State::ask;
}

State facesState(ContactsAccess access)
{
    switch (access) {
    case ContactsAccess::notDetermined:
        return State::ask;
    case ContactsAccess::denied:
        return State::denied;
    case ContactsAccess::authorized:
    case ContactsAccess::limited:
        return State::on;
    }
    return State::ask;
}

Texts texts(Row row)
{
    switch (row) {
    case Row::window:
        return {QStringLiteral("open your window"),
                QStringLiteral("your neighbourhood, behind your side of the glass — never your address")};
    case Row::music:
        return {QStringLiteral("share what you're playing"),
                QStringLiteral("your record spins on their desk while spotify or your music player plays")};
    case Row::faces:
        return {QStringLiteral("faces on the window"),
                QStringLiteral("your account picture on your side, their initial on theirs — it stays on "
                               "this computer")};
    case Row::notifications:
        return {QStringLiteral("when they pin something"),
                QStringLiteral("a quiet note from them, like a text")};
    }
    return {};
}

bool hasTurnOff(Row row)
{
    return row == Row::music;
}

QString control(State state)
{
    switch (state) {
    case State::on:
        return QStringLiteral("on");
    case State::denied:
        return QStringLiteral("settings");
    case State::ask:
    case State::off:
        return QStringLiteral("turn on");
    }
    return {};
}

// The settings page and the missing service count differently by state. Music that is on has a
// menu even without a page, because it can be turned off, while the window without a page gets the
// bare badge. A denied row needs both a page and a working service: with the page but no service
// it is notHere.
Control controlFor(Row row, State state, bool serviceMissing, bool hasSettingsPage)
{
    switch (state) {
    case State::on:
        return hasTurnOff(row) || hasSettingsPage ? Control::onWithMenu : Control::on;
    case State::denied:
        return hasSettingsPage && !serviceMissing ? Control::settings : Control::notHere;
    case State::ask:
    case State::off:
        return serviceMissing ? Control::notHere : Control::turnOn;
    }
    return Control::turnOn;
}

QString notHere(Row row, bool serviceMissing)
{
    // The missing service is named first, so a row that is denied and also lacks its service gives
    // the service as the reason.
    if (!serviceMissing)
        return QStringLiteral("the system said no, and this desktop has no settings page to change it");
    switch (row) {
    case Row::window:
        return QStringLiteral("nothing on this computer can tell where it is just now");
    case Row::music:
        return QStringLiteral("no music player on this computer can be read just now");
    case Row::faces:
        return QStringLiteral("this computer has no account service to take your picture from");
    case Row::notifications:
        return QStringLiteral("nothing on this desktop shows notifications just now");
    }
    return {};
}

bool showsPrecision(bool showsDetail, LocationSharing sharing)
{
    return showsDetail && sharing == LocationSharing::sharing;
}

QString chipLabel(Precision precision)
{
    return precision == Precision::neighbourhood ? QStringLiteral("neighbourhood")
                                                 : QStringLiteral("this block");
}

} // namespace quillet::PermissionRows
