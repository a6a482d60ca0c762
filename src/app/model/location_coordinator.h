#pragma once

#include "app/support/user_defaults.h"
#include "core/model/location_sharing.h"
#include "core/presence/location_source.h"
#include "core/presence/place_book.h"
#include "core/presence/place_naming.h"
#include "core/protocol/here.h"
#include "core/protocol/here_precision.h"
#include "core/support/sleeping.h"
#include "core/support/task_handle.h"
#include "location_authorization.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quillet {

class LocationWatcher;

// The owner of this computer's location sharing, the part behind the person's
// own window: the permission, the sharing state the board shows, the chosen
// precision, the place book, and, while sharing runs, a location watcher whose
// places it relays to `onChange`. Lives on the main thread.
class LocationCoordinator : public QObject {
    Q_OBJECT
public:
    using Now = std::function<Date()>;

    // What a period of sharing is made of; each period gets a new source and namer.
    struct Services {
        std::shared_ptr<LocationAuthorization> authorization;
        std::function<std::shared_ptr<LocationSource>()> makeSource;
        std::function<std::shared_ptr<PlaceNaming>()> makeNamer;
    };

    // `sleeper` must outlive the coordinator.
    LocationCoordinator(Services services, std::shared_ptr<UserDefaults> defaults, Sleeping &sleeper, Now now,
                        QObject *parent = nullptr);
    ~LocationCoordinator() override;

    LocationSharing sharing() const { return m_sharing; }
    const std::optional<Here> &here() const { return m_here; }
    HerePrecision precision() const { return m_precision; }
    // Stored, and handed to a running watcher, when it changes.
    void setPrecision(HerePrecision precision);
    const PlaceBook &placeBook() const { return m_placeBook; }
    LocationWatcher *watcher() const { return m_watcher.get(); }

    // Called with every relayed place, and with nothing when sharing ends.
    std::function<void(const std::optional<Here> &)> onChange;

    // Resumes sharing at start when the window was left open.
    void restore();
    // The person opens their window.
    void connect();
    // The person closes their window: sharing stops and the place is cleared.
    void disconnect();

signals:
    void sharingChanged();
    void hereChanged();
    void precisionChanged();

private:
    using Status = LocationAuthorization::Status;
    static bool isDenied(Status status) { return status == Status::restricted || status == Status::denied; }
    bool isOpen() const;
    void authorizationChanged();
    void begin();
    void stopWatching();
    void setSharing(LocationSharing sharing);
    void setHere(std::optional<Here> here);
    void clearPlace();

    Services m_services;
    std::shared_ptr<UserDefaults> m_defaults;
    Sleeping *m_sleeper;
    Now m_now;
    LocationSharing m_sharing = LocationSharing::closed;
    std::optional<Here> m_here;
    HerePrecision m_precision = HerePrecision::neighbourhood;
    PlaceBook m_placeBook;
    std::unique_ptr<LocationWatcher> m_watcher;
    TaskHandle<> m_watchTask;
};

} // namespace quillet
