#pragma once

// moc need not read these, and cannot parse the standard headers they pull in.
#ifndef Q_MOC_RUN
#include "core/protocol/here.h"
#include "core/protocol/here_precision.h"
#include "core/support/async_stream.h"
#include "core/support/date.h"
#include "core/support/sleeping.h"
#include "core/support/task_handle.h"
#include "location_access.h"
#include "location_fix.h"
#include "location_source.h"
#include "place_book.h"
#include "place_facts.h"
#include "place_naming.h"
#endif

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillet {

// Turns position fixes into shareable places. It keeps an anchor (the fix at
// which the person arrived at the current spot), ignores unusable fixes and
// moves of 150 m or less, has the spot named (retrying on a fixed schedule),
// republishes the spot every refresh interval so its sample time stays fresh,
// and republishes at once when the precision, the place book or a name
// changes. Everything it publishes is coarsened: the exact coordinates stay
// in here. Lives on the main thread.
class LocationWatcher : public QObject {
    Q_OBJECT
public:
    using Now = std::function<Date()>;

    // An empty `nameRetryDelays` means the standard 20, 60, 180, 600 s.
    // `sleeper` must outlive the watcher.
    LocationWatcher(std::shared_ptr<LocationSource> source, std::shared_ptr<PlaceNaming> namer,
                    PlaceBook placeBook, HerePrecision precision, LocationAccess access,
                    double refreshInterval, std::vector<double> nameRetryDelays, Sleeping &sleeper,
                    Now now = {}, QObject *parent = nullptr);
    ~LocationWatcher() override;

    // What the watcher publishes; nothing means nothing is to be shared.
    AsyncStream<std::optional<Here>> updates() const { return m_updates; }
    const std::optional<Here> &current() const { return m_current; }
    LocationAccess access() const { return m_access; }
    const std::optional<LocationFix> &anchor() const { return m_anchor; }
    const std::optional<PlaceFacts> &facts() const { return m_facts; }
    HerePrecision precision() const { return m_precision; }
    const PlaceBook &placeBook() const { return m_placeBook; }
    bool isRunning() const { return m_isRunning; }
    const std::vector<double> &nameRetryDelays() const { return m_nameRetryDelays; }

    void start();
    // Stops watching and publishes nothing-shared; start() may follow.
    void stop();
    // Stops watching and ends the stream, without a final value.
    void shutdown();
    // Denied or restricted stops the watcher; nothing else starts it.
    void setAccess(LocationAccess access);
    // Names the current spot in the place book and republishes.
    void rename(const QString &name);
    void replacePlaceBook(PlaceBook book);
    // A changed precision republishes at once.
    void setPrecision(HerePrecision precision);

private:
    void take(const LocationFix &fix);
    void teardown();
    void publish(bool force);
    void name(const LocationFix &fix, std::size_t attempt);
    void scheduleRefresh();

    AsyncStream<std::optional<Here>> m_updates;
    std::optional<Here> m_current;
    LocationAccess m_access;
    std::optional<LocationFix> m_anchor;
    HerePrecision m_precision;
    PlaceBook m_placeBook;
    std::shared_ptr<LocationSource> m_source;
    std::shared_ptr<PlaceNaming> m_namer;
    Now m_now;
    double m_refreshInterval;
    std::vector<double> m_nameRetryDelays;
    Sleeping *m_sleeper;
    TaskHandle<> m_fixTask;
    TaskHandle<> m_refreshTask;
    std::optional<PlaceFacts> m_facts;
    TaskHandle<> m_naming;
    bool m_isRunning = false;
};

} // namespace quillet
