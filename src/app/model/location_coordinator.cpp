/*
 * Combines a stored open-or-closed choice with the permission status into the sharing state, and
 * runs a location watcher while both allow it. connect, restore and authorizationChanged can each
 * lead to begin, which builds the watcher and a task relaying its places to setHere and onChange.
 * Closing the window or losing permission leads to clearPlace, which stops both and reports an
 * empty place. The constructor sets the state but starts no watcher.
 */
#include "location_coordinator.h"

#include "core/model/wire_value.h"
#include "core/presence/location_logic.h"
#include "core/presence/location_watcher.h"
#include "core/support/logging.h"

#include <QPointer>

namespace quillet {

LocationCoordinator::LocationCoordinator(Services services, std::shared_ptr<UserDefaults> defaults,
                                         Sleeping &sleeper, Now now, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_defaults(std::move(defaults)), m_sleeper(&sleeper),
      m_now(std::move(now))
{
    // Any other stored value, or none, leaves the default precision.
    if (m_defaults->string(DefaultsKey::locationPrecision) == QLatin1String("block"))
        m_precision = HerePrecision::block;
    const QJsonValue book = m_defaults->value(DefaultsKey::locationPlaceBook);
    if (book.isObject()) {
        try {
            m_placeBook = PlaceBook::fromJson(WireValue(book));
        } catch (const std::exception &) {
            m_placeBook = {}; // an unreadable book is an empty one
        }
    }
    // Queued, so the handler runs from the event loop and not inside the call that emitted the
    // signal, such as the request made in connect. The call is qualified because this class has
    // its own connect.
    QObject::connect(m_services.authorization.get(), &LocationAuthorization::changed, this,
                     &LocationCoordinator::authorizationChanged, Qt::QueuedConnection);

    // The state shows what the last run left; the watcher starts later.
    const Status status = m_services.authorization->status();
    if (isDenied(status))
        m_sharing = LocationSharing::denied;
    else if (status == Status::authorizedAlways && isOpen())
        m_sharing = LocationSharing::sharing;
}

LocationCoordinator::~LocationCoordinator()
{
    // Ends the watcher without clearPlace: onChange is not called, and the stored choice stays as
    // it was for restore to read in the next run.
    stopWatching();
}

bool LocationCoordinator::isOpen() const
{
    // A choice never stored counts as closed.
    return m_defaults->boolValue(DefaultsKey::locationIsOpen).value_or(false);
}

void LocationCoordinator::setPrecision(HerePrecision precision)
{
    if (precision == m_precision)
        return;
    m_precision = precision;
    m_defaults->setString(DefaultsKey::locationPrecision, toString(precision));
    emit precisionChanged();
    if (m_watcher)
        m_watcher->setPrecision(precision);
}

void LocationCoordinator::restore()
{
    if (!isOpen())
        return;
    const Status status = m_services.authorization->status();
    if (status == Status::authorizedAlways)
        begin();
    else if (isDenied(status))
        setSharing(LocationSharing::denied);
    else
        setSharing(LocationSharing::closed);
}

void LocationCoordinator::connect()
{
    // Stored before asking, because authorizationChanged starts sharing on a grant just when the
    // stored choice is open.
    m_defaults->setBool(DefaultsKey::locationIsOpen, true);
    const Status status = m_services.authorization->status();
    if (status == Status::authorizedAlways) {
        begin();
    } else if (isDenied(status)) {
        setSharing(LocationSharing::denied); // asking again would show nothing
    } else {
        setSharing(LocationSharing::asking);
        m_services.authorization->requestWhenInUse();
    }
}

void LocationCoordinator::disconnect()
{
    // Stored first, so a grant arriving later finds the window closed and starts nothing.
    m_defaults->setBool(DefaultsKey::locationIsOpen, false);
    setSharing(LocationSharing::closed);
    clearPlace();
}

void LocationCoordinator::authorizationChanged()
{
    // Status other matches no branch below and leaves the sharing state and watcher alone.
    const Status status = m_services.authorization->status();
    if (isDenied(status)) {
        qCInfo(lcApp).noquote() << QStringLiteral("location denied");
        setSharing(LocationSharing::denied);
        clearPlace();
    } else if (status == Status::notDetermined) {
        // With nothing running, an undecided permission is no news, and the asking state must
        // survive it. The second test covers the sharing state the constructor can set before a
        // watcher exists.
        if (!m_watcher && m_sharing != LocationSharing::sharing)
            return;
        qCInfo(lcApp).noquote() << QStringLiteral(
            "location permission was forgotten; the window waits to be opened again");
        setSharing(LocationSharing::closed);
        clearPlace();
    } else if (status == Status::authorizedAlways) {
        if (isOpen())
            begin();
        else
            setSharing(LocationSharing::closed);
    }
}

void LocationCoordinator::begin()
{
    setSharing(LocationSharing::sharing);
    // A repeated grant must not build a second watcher. After a refusal clearPlace has reset the
    // pointer, so the next grant builds a new one.
    if (m_watcher)
        return;
    const auto &delays = LocationLogic::nameRetryDelays;
    m_watcher = std::make_unique<LocationWatcher>(
        m_services.makeSource(), m_services.makeNamer(), m_placeBook, m_precision, LocationAccess::authorized,
        LocationLogic::refreshInterval, std::vector<double>(delays.begin(), delays.end()), *m_sleeper, m_now);
    // The task can resume after the coordinator is gone, so it holds a QPointer and tests it after
    // each wait. Its stream is taken before the watcher starts. onChange receives each update,
    // even one equal to the current place, for which setHere emits nothing.
    m_watchTask = spawn([self = QPointer<LocationCoordinator>(this),
                         updates = m_watcher->updates()](CancellationToken token) -> QCoro::Task<> {
        for (;;) {
            const auto value = co_await updates.next(token);
            if (!value || !self)
                co_return;
            self->setHere(*value);
            if (self->onChange)
                self->onChange(*value);
        }
    });
    m_watcher->start();
    qCInfo(lcApp).noquote() << QStringLiteral("window opened at %1").arg(toString(m_precision));
}

void LocationCoordinator::stopWatching()
{
    // The relay is cancelled before the watcher shuts down. This also runs when no watcher exists,
    // as on a refusal before sharing began.
    m_watchTask.cancel();
    m_watchTask = {};
    if (m_watcher) {
        m_watcher->shutdown();
        m_watcher.reset();
    }
}

void LocationCoordinator::clearPlace()
{
    // Stopping comes first, so that no later update puts a place back after it was emptied.
    stopWatching();
    setHere(std::nullopt);
    if (onChange)
        onChange(std::nullopt);
}

void LocationCoordinator::setSharing(LocationSharing sharing)
{
    if (sharing == m_sharing)
        return;
    m_sharing = sharing;
    emit sharingChanged();
}

void LocationCoordinator::setHere(std::optional<Here> here)
{
    if (here == m_here)
        return;
    m_here = std::move(here);
    emit hereChanged();
}

} // namespace quillet
