/*
 * Runs up to three background tasks around one anchor fix: one feeds fixes to take(), one
 * republishes on a timer, and one asks for a name and retries. A move in take() replaces the
 * anchor, clears the facts, publishes at once and restarts the other two. Places go out through
 * publish(), which also keeps the latest in m_current. The tasks hold a QPointer and look at it
 * again after waiting, since the watcher may be destroyed meanwhile. stop() leaves the stream open
 * for another start(); shutdown() finishes it.
 */
#include "location_watcher.h"

#include "core/model/wire_decoding_error.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/logging.h"
#include "core/support/transport_error.h"
#include "location_logic.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace quillet {

namespace {

// The number to log for a naming failure: the network error code, or the
// HTTP status the service answered with; 0 for anything else.
long errorCode(const std::exception_ptr &error)
{
    // Rethrowing brings back the concrete type. A QuilletCoreError of another kind falls through
    // to 0.
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &failure) {
        return failure.code();
    } catch (const QuilletCoreError &failure) {
        if (const auto *bad = std::get_if<QuilletCoreError::BadServerResponse>(&failure.value()))
            return bad->status;
    } catch (...) {
    }
    return 0;
}

} // namespace

LocationWatcher::LocationWatcher(std::shared_ptr<LocationSource> source, std::shared_ptr<PlaceNaming> namer,
                                 PlaceBook placeBook, HerePrecision precision, LocationAccess access,
                                 double refreshInterval, std::vector<double> nameRetryDelays,
                                 Sleeping &sleeper, Now now, QObject *parent)
    : QObject(parent), m_access(access), m_precision(precision), m_placeBook(std::move(placeBook)),
      m_source(std::move(source)), m_namer(std::move(namer)),
      m_now(now ? std::move(now) : Now([] { return Date::now(); })), m_refreshInterval(refreshInterval),
      m_nameRetryDelays(std::move(nameRetryDelays)), m_sleeper(&sleeper)
{
    // The list must not stay empty: name() indexes it with size() - 1, which would wrap around.
    if (m_nameRetryDelays.empty())
        m_nameRetryDelays.assign(LocationLogic::nameRetryDelays.begin(),
                                 LocationLogic::nameRetryDelays.end());
}

LocationWatcher::~LocationWatcher()
{
    m_fixTask.cancel();
    m_refreshTask.cancel();
    m_naming.cancel();
}

void LocationWatcher::start()
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    QPointer<LocationWatcher> self(this);
    std::shared_ptr<LocationSource> source = m_source;
    m_fixTask = spawn([self, source](CancellationToken token) -> QCoro::Task<> {
        AsyncStream<LocationFix> fixes = source->fixes(token);
        for (;;) {
            std::optional<LocationFix> fix;
            try {
                fix = co_await fixes.next(token);
            } catch (const CancellationError &) {
                co_return;
            }
            if (!fix || !self)
                co_return;
            self->take(*fix);
        }
    });
}

void LocationWatcher::take(const LocationFix &fix)
{
    if (!m_isRunning || !LocationLogic::isUsable(fix))
        return;
    // Small moves keep the spot, and with it the time of arrival.
    if (m_anchor && !LocationLogic::hasMoved(*m_anchor, fix))
        return;
    m_anchor = fix;
    // The facts belong to the old spot and must go before publishing. The first Here for a new
    // spot therefore carries the place book's name or "somewhere" until name() has an answer.
    m_facts.reset();
    publish(true);
    scheduleRefresh();
    name(fix, 0);
}

void LocationWatcher::publish(bool force)
{
    if (!m_anchor)
        return;
    Here here = LocationLogic::here(*m_anchor, m_facts, m_placeBook, m_precision, m_now());
    // Naming answers come here unforced, so one that leaves the spot the same sends nothing.
    if (!force && m_current && m_current->isSameSpot(here))
        return;
    m_current = here;
    m_updates.yield(std::move(here));
}

void LocationWatcher::scheduleRefresh()
{
    // Cancelling the old timer keeps a single one running and counts the interval from the latest
    // move: a move 200 s into a 240 s wait puts the next refresh 240 s after that move.
    m_refreshTask.cancel();
    QPointer<LocationWatcher> self(this);
    Sleeping *sleeper = m_sleeper;
    const double interval = m_refreshInterval;
    m_refreshTask = spawn([self, sleeper, interval](CancellationToken token) -> QCoro::Task<> {
        for (;;) {
            if (token.isCancelled() || !self)
                co_return;
            try {
                co_await sleeper->sleep(interval, token);
            } catch (const CancellationError &) {
                co_return;
            }
            if (token.isCancelled() || !self || !self->m_isRunning)
                co_return;
            self->publish(true);
        }
    });
}

void LocationWatcher::name(const LocationFix &fix, std::size_t attempt)
{
    // One naming task at a time. A retry calls this from inside the very task it cancels, which
    // has nothing left to do afterwards.
    m_naming.cancel();
    QPointer<LocationWatcher> self(this);
    std::shared_ptr<PlaceNaming> namer = m_namer;
    Sleeping *sleeper = m_sleeper;
    const std::vector<double> delays = m_nameRetryDelays;
    m_naming = spawn([self, namer, sleeper, delays, fix, attempt](CancellationToken token) -> QCoro::Task<> {
        std::optional<PlaceFacts> facts;
        std::exception_ptr failure;
        try {
            facts = co_await namer->place(fix.lat, fix.lon, token);
        } catch (const CancellationError &) {
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }

        if (!failure) {
            // Fixes compare by time as well as position, so an answer for an earlier visit to the
            // same coordinates is dropped too.
            if (token.isCancelled() || !self || self->m_anchor != fix)
                co_return; // an answer for a spot the person has left
            // An answer without a place is a success as well, so it is not retried.
            self->m_facts = facts;
            self->publish(false);
            co_return;
        }

        if (token.isCancelled() || !self || !self->m_isRunning || self->m_anchor != fix)
            co_return;
        // With delays of 20, 60, 180 and 600 s, attempt 0 waits 20 s and attempt 3 waits 600 s;
        // attempt 4 is capped to index 3 and waits 600 s again.
        const double delay = delays[std::min(attempt, delays.size() - 1)];
        qCInfo(lcLocation, "naming the spot failed (code %ld); asking again in %ld s", errorCode(failure),
               static_cast<long>(delay));
        try {
            co_await sleeper->sleep(delay, token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (token.isCancelled() || !self)
            co_return;
        if (self->m_isRunning && self->m_anchor == fix)
            self->name(fix, attempt + 1);
    });
}

void LocationWatcher::setPrecision(HerePrecision precision)
{
    const HerePrecision old = m_precision;
    m_precision = precision;
    if (precision != old && m_anchor)
        publish(true);
}

void LocationWatcher::rename(const QString &name)
{
    // Without an anchor there are no coordinates to file the name under, so the call does nothing.
    if (!m_anchor)
        return;
    m_placeBook.rename(m_anchor->lat, m_anchor->lon, name);
    publish(true);
}

void LocationWatcher::replacePlaceBook(PlaceBook book)
{
    m_placeBook = std::move(book);
    if (m_anchor)
        publish(true);
}

void LocationWatcher::setAccess(LocationAccess access)
{
    m_access = access;
    if (access == LocationAccess::denied || access == LocationAccess::restricted)
        stop();
}

void LocationWatcher::stop()
{
    // A repeated stop() ends here, so listeners get one nothing-shared value for it, not two.
    if (!m_isRunning)
        return;
    teardown();
    m_current.reset();
    m_updates.yield(std::nullopt);
}

void LocationWatcher::teardown()
{
    m_isRunning = false;
    m_fixTask.cancel();
    m_fixTask = {};
    m_refreshTask.cancel();
    m_refreshTask = {};
    m_naming.cancel();
    m_naming = {};
    // Without an anchor, the first usable fix after a restart counts as a new arrival, even at the
    // same place.
    m_anchor.reset();
    m_facts.reset();
}

void LocationWatcher::shutdown()
{
    teardown();
    m_updates.finish();
}

} // namespace quillet
