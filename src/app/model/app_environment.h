#pragma once

#include "app/support/app_paths.h"
#include "app/support/keychain_store.h"
#include "app/support/user_defaults.h"
#include "core/model/board_item.h"
#include "core/model/op.h"
#include "core/presence/artwork_fetching.h"
#include "core/presence/weather_fetching.h"
#include "core/protocol/couple_endpoints.h"
#include "core/support/clock.h"
#include "core/support/sleeping.h"
#include "desktop_windows.h"
#include "location_coordinator.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QImage>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace quillet {

class SyncClient;

// Everything the application model stands on that a test or another part of
// the application supplies: where files go, the settings, the keyring, time,
// the network, the room client's construction, and the seams through which it
// calls parts built elsewhere (each does nothing until that part plugs in).
struct AppEnvironment {
    AppPaths paths;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<KeychainStore> keychain;
    std::shared_ptr<Clock> clock;      // the wall clock
    std::shared_ptr<Sleeping> sleeper; // the continuous clock's sleeps
    QNetworkAccessManager *network = nullptr;
    // The board's server when the "serverURL" setting holds none.
    QUrl defaultServerURL;

    // Makes the room client for a token; fails when the token text does not
    // parse or the outbox cannot be opened. Unset: a client over a QWebSocket
    // with its outbox under `paths` (opened off the event loop), the standard
    // configuration and this environment's clock and sleeper.
    using SyncClientFactory = std::function<QCoro::Task<std::shared_ptr<SyncClient>>(
        QUrl serverURL, QString tokenText, std::optional<QString> deviceId)>;
    SyncClientFactory makeSyncClient;

    // ---- seams to other parts of the application ----
    // The desktop windows' controller, made by start().
    std::function<std::unique_ptr<DesktopWindows>()> makeDesktopWindows;
    // Tells the person what the other person put on the board.
    std::function<void(const std::vector<BoardItem> &)> notifyAbout;
    // Uploads the pictures of a batch that have not reached the media store.
    std::function<QCoro::Task<>(std::vector<Op>)> uploadUnsentPictures;
    // The block card's bell.
    std::function<void()> ringBell;
    // Claims an invite quietly (first-run handoff); true when this computer
    // joined the board.
    std::function<QCoro::Task<bool>(QString inviteId)> joinInvite;
    // Uploads this person's display name (debounced by the callee).
    std::function<void(QString)> sayMyName;
    // The other person became paired: the arrival banner.
    std::function<void()> partnerArrived;
    // Opening at login: whether it is on, and turning it on (an error text on failure).
    std::function<bool()> isLaunchAtLoginEnabled;
    std::function<std::optional<QString>()> enableLaunchAtLogin;

    // ---- presence feeds and the desktop services they ask ----
    // Where players, the notification server (session bus) and the person's
    // account (AccountsService, system bus) are found. Unset: the real buses.
    std::optional<QDBusConnection> sessionBus;
    std::optional<QDBusConnection> systemBus;
    // Cover art for the music watcher. Unset: the public lookups over `network`.
    std::shared_ptr<ArtworkFetching> artworkFetcher;
    // The weather chain for a couple. Unset: the couple's relay, then the public forecast.
    std::function<std::shared_ptr<WeatherFetching>(CoupleEndpoints endpoints, QString authorization)>
        makeWeatherFetcher;
    // Location permission, position source and place namer. Unset parts:
    // Qt Positioning's default source and the HTTP reverse geocoder.
    LocationCoordinator::Services location;
    // Opens an address with the desktop's handler (the browser). Unset: QDesktopServices.
    std::function<void(const QUrl &)> openUrl;
    // Shows a face for a slot (nothing removes it), in the board's image store.
    std::function<void(const std::optional<QImage> &, PartnerID)> setFace;

    // The real desktop: data and config folders, the Secret Service, the
    // system clock and sleeper.
    static AppEnvironment standard(QNetworkAccessManager *network);
};

} // namespace quillet
