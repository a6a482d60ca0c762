// The application model's own presence: what this computer plays and where it
// is, sent to the room; with the calendar link, the window key, my window and
// the faces, the model's reach outside the board.

#include "app_model.h"

#include "core/presence/first_working_weather_fetcher.h"
#include "core/presence/http_artwork_fetcher.h"
#include "core/presence/http_place_namer.h"
#include "core/presence/mpris_player_notifications.h"
#include "core/presence/mpris_players.h"
#include "core/presence/mpris_script_runner.h"
#include "core/presence/music_watcher.h"
#include "core/presence/open_meteo_fetcher.h"
#include "core/presence/positioning_location_source.h"
#include "core/presence/worker_weather_fetcher.h"
#include "core/protocol/window_key_fetcher.h"
#include "core/support/failure_sentence.h"
#include "core/support/http_request.h"
#include "core/support/logging.h"
#include "core/sync/sync_client.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimeZone>

#include <unistd.h>

namespace quillet {

namespace {
constexpr double musicDebounce = 0.3;
}

// ---- construction and lifecycle -----------------------------------------------------

void AppModel::setUpPresence()
{
    const QDBusConnection sessionBus = m_env.sessionBus.value_or(QDBusConnection::sessionBus());
    // A fetcher that the environment brings is kept. Otherwise one is made only when there is a
    // network, and it stays in m_env.
    if (!m_env.artworkFetcher && m_env.network)
        m_env.artworkFetcher = std::make_shared<HttpArtworkFetcher>(*m_env.network);
    m_musicWatcher = std::make_unique<MusicWatcher>(
        std::make_shared<MprisScriptRunner>(sessionBus), m_env.artworkFetcher, musicDebounce, *m_env.sleeper,
        [clock = m_env.clock] { return clock->now(); },
        [sessionBus](MusicSource source) { return MprisPlayers::isRunning(source, sessionBus); },
        std::make_shared<MprisPlayerNotifications>(sessionBus));

    // Only the services left empty are filled in below, so whatever the environment supplies wins
    // over the defaults.
    LocationCoordinator::Services services = m_env.location;
    if (!services.authorization)
        services.authorization = std::make_shared<PositioningAuthorization>();
    if (!services.makeSource)
        services.makeSource = [] { return std::make_shared<PositioningLocationSource>(); };
    if (!services.makeNamer) {
        services.makeNamer = [network = m_env.network, sleeper = m_env.sleeper,
                              clock = m_env.clock]() -> std::shared_ptr<PlaceNaming> {
            return std::make_shared<HttpPlaceNamer>(*network, *sleeper, *clock);
        };
    }
    m_location = new LocationCoordinator(
        std::move(services), m_env.defaults, *m_env.sleeper, [clock = m_env.clock] { return clock->now(); },
        this);

    // A key that was never written counts as a first run.
    const bool hasRunBefore = m_env.defaults->boolValue(DefaultsKey::didOfferLaunchAtLogin).value_or(false);
    m_permissions = new Permissions(hasRunBefore, m_env.defaults, sessionBus, *m_env.sleeper, this);
    // Sets the starting value that setContactsAccess compares with, so a later check signals only
    // a real change.
    m_contactsAccess = contactCard().access();

    m_presence.locationSharing = m_location->sharing();
    // The guarded pointer turns a late callback into a no-op once the model is gone.
    m_location->onChange = [self = QPointer<AppModel>(this)](const std::optional<Here> &here) {
        if (self)
            self->publish(here);
    };
    m_permissions->onMusicChange = [self = QPointer<AppModel>(this)](bool on) {
        if (!self)
            return;
        // Turning music on goes through startMusic, which also makes sure something reads the
        // watcher's updates. Turning it off has to publish an empty value as well, or the last
        // track would stay on show here and with the partner.
        if (on) {
            self->startMusic();
        } else {
            self->m_musicWatcher->stop();
            // The empty optional is spelled with its type because publish is overloaded for music
            // and place; a bare std::nullopt would fit both and not compile.
            self->publish(std::optional<NowPlaying>());
        }
    };
}

// Needs setUpPresence to have run, since it uses the permissions, the location and the music
// watcher without testing them.
void AppModel::startPresence()
{
    if (m_permissions->sharesMusic())
        startMusic();
    m_location->restore();
    refreshPermissions();
    // Permissions may change while the application is in the background.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The cast gives null when the application object is not a graphical one, and then nothing
        // is connected. Passing this as the context ends the connection together with the model.
        QObject::connect(application, &QGuiApplication::applicationStateChanged, this,
                         [this](Qt::ApplicationState state) {
                             if (state != Qt::ApplicationActive)
                                 return;
                             refreshPermissions();
                             setContactsAccess(contactCard().access());
                         });
    }
}

void AppModel::refreshPermissions()
{
    // The permissions object can go away during the first wait, so the pointer is tested again
    // before the second refresh.
    background([permissions = QPointer<Permissions>(m_permissions)](CancellationToken) -> QCoro::Task<> {
        if (permissions)
            co_await permissions->refreshNotifications();
        if (permissions)
            co_await permissions->refreshMusic();
    });
}

void AppModel::stopPresence()
{
    // The tasks are cancelled before the watcher shuts down, so no pending update, weather answer
    // or coalesced send is left to act on a stopping model. The watcher is tested because it
    // exists only after setUpPresence.
    m_musicTask.cancel();
    m_weatherTask.cancel();
    m_presenceCoalesceTask.cancel();
    if (m_musicWatcher)
        m_musicWatcher->shutdown();
}

// ---- publishing ---------------------------------------------------------------------

void AppModel::startMusic()
{
    m_musicWatcher->start();
    // Switching music off stops the watcher but leaves this task in place. Switching it on again
    // therefore restarts the watcher without adding a second reader to the same updates.
    if (m_musicTask)
        return;
    m_musicTask = spawn([self = QPointer<AppModel>(this),
                         updates = m_musicWatcher->updates()](CancellationToken token) -> QCoro::Task<> {
        for (;;) {
            // An empty result means the updates have ended. The model is tested after the wait
            // because it may have gone in the meantime.
            const auto value = co_await updates.next(token);
            if (!value || !self)
                co_return;
            self->publish(*value);
        }
    });
}

void AppModel::publish(std::optional<NowPlaying> nowPlaying)
{
    const PartnerID me = mySlot();
    // Nothing playing is stored as a missing entry, which is how myNowPlaying reads it back.
    if (nowPlaying)
        m_presence.nowPlaying.insert(me, *nowPlaying);
    else
        m_presence.nowPlaying.remove(me);
    emit presenceChanged();
    refreshDesktop();
    sendPresence();
}

void AppModel::publish(std::optional<Here> here)
{
    const PartnerID me = mySlot();
    if (here)
        m_presence.here.insert(me, *here); // whole: weather that does not come along is dropped
    else
        m_presence.here.remove(me);
    m_presence.locationSharing = m_location->sharing();
    emit presenceChanged();
    refreshDesktop();
    sendPresence();
    // Comes last because refreshWeather reads the place stored above. The place goes out without
    // waiting for weather; when an answer arrives, sendPresence is called again with both.
    refreshWeather();
}

void AppModel::refreshWeather()
{
    // The running request is cancelled before any early return, so at most one is wanted at a time
    // and an answer for an earlier place is not awaited once the place is gone.
    m_weatherTask.cancel();
    const auto here = myHere();
    if (!here)
        return;
    auto fetcher = weatherFetcher();
    if (!fetcher)
        return;
    // A sample exactly weatherLifetime old still counts as fresh; only an older or missing one
    // leads to a request.
    if (here->weather && now().secondsSince(here->weather->sampledAt) <= weatherLifetime)
        return;
    // Asked through the couple's server: after a join or a leave the answer
    // is dropped, and the next place asks again.
    m_weatherTask = spawn([self = QPointer<AppModel>(this), bond = bond(), fetcher, lat = here->lat,
                           lon = here->lon](CancellationToken token) -> QCoro::Task<> {
        std::optional<Weather> weather;
        try {
            weather = co_await fetcher->weather(lat, lon, token);
        } catch (...) {
            co_return; // no weather this time; the next place asks again
        }
        // These tests must stay ahead of the lines below, which use self without testing it again.
        if (token.isCancelled() || !bond.holds())
            co_return;
        // The place is read again instead of captured whole, so the weather is laid on the entry
        // as it is now. If the request left for latitude 52.0 and the place has since moved to
        // 52.5, the answer is dropped.
        auto current = self->myHere();
        // The answer belongs to the captured spot only.
        if (!current || current->lat != lat || current->lon != lon)
            co_return;
        current->weather = *weather;
        self->m_presence.here.insert(self->mySlot(), *current);
        emit self->presenceChanged();
        self->refreshDesktop();
        self->sendPresence();
    });
}

std::shared_ptr<WeatherFetching> AppModel::weatherFetcher() const
{
    // The address and the authorization both come from the token, so without one there is nobody
    // to ask. The fetcher is built anew on each call and so follows the current couple.
    if (!m_token)
        return nullptr;
    const CoupleEndpoints endpoints{serverURL(), m_token->coupleId()};
    const QString authorization = m_token->authorizationHeaderValue();
    if (m_env.makeWeatherFetcher)
        return m_env.makeWeatherFetcher(endpoints, authorization);
    if (!m_env.network)
        return nullptr;
    return std::make_shared<FirstWorkingWeatherFetcher>(std::vector<std::shared_ptr<WeatherFetching>>{
        std::make_shared<WorkerWeatherFetcher>(*m_env.network, endpoints, authorization),
        std::make_shared<OpenMeteoFetcher>(*m_env.network, [clock = m_env.clock] { return clock->now(); })});
}

void AppModel::sendPresence()
{
    // Each call replaces the one still waiting, so a burst ends in a single message. If a track
    // changes and a place follows within the pause, the first task is cancelled and the second
    // carries both, because it captured the stored music along with the new place.
    m_presenceCoalesceTask.cancel();
    m_presenceCoalesceTask =
        spawn([self = QPointer<AppModel>(this), bond = bond(), nowPlaying = myNowPlaying(), here = myHere(),
               sleeper = m_env.sleeper](CancellationToken token) -> QCoro::Task<> {
            try {
                // The exception needs no handling of its own: the token test below ends a
                // cancelled task.
                co_await sleeper->sleep(presenceCoalescing, token);
            } catch (const CancellationError &) {
            }
            // Taken for the couple of then, in its slot: the room joined
            // since hears this computer's presence from its welcome on.
            if (token.isCancelled() || !bond.holds() || !self->m_syncClient)
                co_return;
            // The local copy shares ownership, so the client outlives the wait even if the model
            // drops or replaces its own.
            const auto client = self->m_syncClient;
            co_await client->sendPresence(nowPlaying, here, Activity::idle);
        });
}

std::optional<NowPlaying> AppModel::myNowPlaying() const
{
    // A lookup by iterator tells a missing entry from a stored one; value() would return a
    // default-made track for both.
    const auto found = m_presence.nowPlaying.constFind(mySlot());
    return found == m_presence.nowPlaying.constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<Here> AppModel::myHere() const
{
    const auto found = m_presence.here.constFind(mySlot());
    return found == m_presence.here.constEnd() ? std::nullopt : std::optional(*found);
}

// ---- calendar -----------------------------------------------------------------------

void AppModel::setCalendarStatus(CalendarStatus status)
{
    // Changes only what this computer shows and sends nothing. A calendar message from the room
    // for the same slot later overwrites it.
    m_presence.calendarStatus.insert(mySlot(), status);
    emit presenceChanged();
    refreshDesktop();
}

QCoro::Task<> AppModel::connectCalendar()
{
    // Returns before the pending status is set, so a computer without a token or network does not
    // appear to be connecting.
    if (!m_token || !m_env.network)
        co_return;
    const QPointer<AppModel> self(this);
    // The answer is the couple's it was asked for: after a join or a leave it
    // shows on no board and opens nothing.
    const CoupleBond bond = this->bond();
    const CoupleEndpoints endpoints{serverURL(), m_token->coupleId()};
    HttpRequest request =
        HttpRequest::withBearer("POST", endpoints.calendarConnect(), m_token->authorizationHeaderValue());
    request.header("Content-Type", "application/json");
    // The body carries the system's time zone id, for example {"tz":"Europe/Berlin"}.
    request.body =
        QJsonDocument(QJsonObject{{QStringLiteral("tz"), QString::fromUtf8(QTimeZone::systemTimeZoneId())}})
            .toJson(QJsonDocument::Compact);
    // Shown before the request goes out. From here on, as long as the bond holds, the status
    // either returns to notConnected or stays pending because the browser was opened.
    setCalendarStatus(CalendarStatus::pending);

    HttpAnswer answer;
    try {
        answer = co_await sendHttpRequest(*m_env.network, std::move(request));
    } catch (const std::exception &error) {
        // The bond is tested before self is used, here and after a normal answer, since the wait
        // may have outlasted the couple or the model.
        if (!bond.holds())
            co_return;
        qCCritical(lcApp).noquote()
            << QStringLiteral("calendar connect failed: %1").arg(failureSentence(error));
        self->setCalendarStatus(CalendarStatus::notConnected);
        co_return;
    }
    if (!bond.holds())
        co_return;
    // An answer without a status counts as 0 and falls through to the refusal below.
    const int status = answer.status.value_or(0);
    if (status == 200) {
        // A body that is not a JSON object gives an empty object and so an undefined value. That
        // fails the isString test and ends as a refusal, without a parse check here.
        const QJsonValue redirect =
            QJsonDocument::fromJson(answer.body).object().value(QLatin1String("redirectUrl"));
        const QUrl url(redirect.toString(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // Only a web address goes to the browser; any other scheme could start a program.
        if (redirect.isString() && url.isValid() && !url.host().isEmpty() &&
            (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
            if (self->m_env.openUrl)
                self->m_env.openUrl(url);
            else
                QDesktopServices::openUrl(url);
            // The status stays pending on purpose: the person still has to finish in the browser,
            // and the room's calendar message brings the outcome.
            co_return;
        }
    }
    // A 200 whose redirect address is missing or unusable ends here too, so the log can read "HTTP
    // 200".
    qCCritical(lcApp).noquote() << QStringLiteral("calendar connect refused: HTTP %1").arg(status);
    // Set before the status, because setCalendarStatus emits the one signal that announces both.
    // Any refusal other than 503 clears the flag.
    self->m_presence.calendarUnavailable = status == 503;
    self->setCalendarStatus(CalendarStatus::notConnected);
}

// ---- window key ---------------------------------------------------------------------

QCoro::Task<std::optional<QString>> AppModel::windowKey()
{
    const QPointer<AppModel> self(this);
    const auto sleeper = m_env.sleeper;
    // Waits for a token by polling. With one already there it leaves at once; otherwise it sleeps
    // after every miss, the last included, and the test after the loop is the final look. Three
    // checks would mean up to three sleeps and four looks.
    for (int check = 0; check < windowKeyChecks; ++check) {
        // The model may have gone during a sleep, so it is tested on every round; the sleeper was
        // copied out so that the wait itself does not need it.
        if (!self)
            co_return std::nullopt;
        if (self->m_token)
            break;
        try {
            co_await sleeper->sleep(windowKeyCheckInterval);
        } catch (const CancellationError &) {
        }
    }
    if (!self || !self->m_token || !self->m_env.network)
        co_return std::nullopt;
    // Everything needed from the model is read before the request. Nothing after the wait touches
    // self, so the model may go away meanwhile.
    const WindowKeyFetcher fetcher(CoupleEndpoints{self->serverURL(), self->m_token->coupleId()},
                                   self->m_token->authorizationHeaderValue(), *self->m_env.network);
    try {
        const WindowKeyFetcher::Answer answer = co_await fetcher.fetch();
        if (answer.key)
            co_return answer.key;
        qCInfo(lcApp).noquote() << QStringLiteral("window key: the board's Worker has none");
    } catch (const std::exception &error) {
        qCCritical(lcApp).noquote() << QStringLiteral("window key: %1").arg(failureSentence(error));
    }
    // Having no key and failing to ask look the same to the caller; only the log tells them apart.
    co_return std::nullopt;
}

// ---- my window ----------------------------------------------------------------------

void AppModel::openMyWindow()
{
    m_location->connect();
    // Connecting may change the sharing state at once, without a new place to publish. The copy in
    // m_presence is compared first, so the signal goes out only when it differs.
    if (m_presence.locationSharing != m_location->sharing()) {
        m_presence.locationSharing = m_location->sharing();
        emit presenceChanged();
    }
    refreshDesktop();
}

void AppModel::closeMyWindow()
{
    m_location->disconnect();
    // The same comparison as in openMyWindow, for the state that disconnecting leaves behind.
    if (m_presence.locationSharing != m_location->sharing()) {
        m_presence.locationSharing = m_location->sharing();
        emit presenceChanged();
    }
    refreshDesktop();
}

void AppModel::openLocationPrivacySettings()
{
    m_permissions->open(Permissions::Pane::location);
}

// ---- faces --------------------------------------------------------------------------

ContactCard AppModel::contactCard() const
{
    // The user id of this process says whose account is looked up. The card is built on each call,
    // so no copy has to be kept up to date.
    return ContactCard(m_env.systemBus.value_or(QDBusConnection::systemBus()), ::getuid());
}

void AppModel::setContactsAccess(ContactCard::Access access)
{
    if (access == m_contactsAccess)
        return;
    m_contactsAccess = access;
    emit contactsAccessChanged();
}

void AppModel::refreshFaces()
{
    const ContactCard cards = contactCard();
    const ContactCard::Access access = cards.access();
    // Without access the faces already set stay as they are; losing access does not remove them.
    if (access != ContactCard::Access::authorized && access != ContactCard::Access::limited)
        return;
    setContactsAccess(access);
    const auto faceOf = [](const ContactCard::Card &card) -> std::optional<QImage> {
        QImage image;
        if (card.imageData && image.loadFromData(*card.imageData))
            return image;
        return std::nullopt; // no picture, or one that does not decode, removes the face
    };
    // No card and a card without a picture differ: with no card the face is left alone, while a
    // card whose picture is missing or unreadable passes an empty face on.
    if (const auto mine = cards.meCard(); mine && m_env.setFace)
        m_env.setFace(faceOf(*mine), mySlot());
    // The partner is looked up by the name held for their slot, so the result depends on the names
    // adopted from the room or entered here.
    if (const auto theirs = cards.card(m_partnerNames.value(partner())); theirs && m_env.setFace)
        m_env.setFace(faceOf(*theirs), partner());
    refreshDesktop();
}

} // namespace quillet
