#include "city_view_store.h"

#include "city_page_renderer.h"
#include "city_paint.h"
#include "city_photo_finishing.h"
#include "core/support/logging.h"
#include "core/window/window_uniforms.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/system_power_sources.h"
#include "widgets/window/window_shaders.h"

#include <QMetaEnum>

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

// The shortest decimal form of a number, as the key's text shows it.
QString shortest(double value)
{
    if (value == 0)
        return QStringLiteral("0.0");
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

CityViewStore::CityViewStore(QObject *parent)
    : CityViewStore(
          SystemClock::shared(),
          []() -> std::shared_ptr<CityRenderer> {
              const QString page = CityPageRenderer::installedPage();
              if (page.isEmpty())
                  return nullptr;
              return std::make_shared<CityPageRenderer>(page);
          },
          nullptr, parent)
{
    m_displays = new ScreenSaverSource(QDBusConnection::sessionBus(), this);
}

CityViewStore::CityViewStore(const Clock &clock, RendererMaker makeRenderer, DisplaySleepSource *displays,
                             QObject *parent)
    : QObject(parent), m_clock(clock), m_makeRenderer(std::move(makeRenderer)), m_displays(displays)
{
}

CityViewStore::~CityViewStore() = default;

CityViewStore &CityViewStore::shared()
{
    static auto *store = new CityViewStore;
    return *store;
}

void CityViewStore::setAvailability(Availability availability)
{
    if (m_availability == availability)
        return;
    m_availability = availability;
    emit availabilityChanged();
}

void CityViewStore::setKeyProvider(KeyProvider provider)
{
    m_keyProvider = std::move(provider);
    setAvailability(m_keyProvider ? Availability::Unknown : Availability::Unavailable);
}

void CityViewStore::load(const CityViewKey &key)
{
    m_askLog.append(key);
    if (m_askLog.size() > 64)
        m_askLog.removeFirst();
    std::erase_if(m_loads, [](const TaskHandle<> &task) { return task.isFinished(); });
    QPointer<CityViewStore> self = this;
    m_loads.push_back(spawn([self, key](CancellationToken) -> QCoro::Task<> {
        if (self)
            co_await self->loading(key);
    }));
}

QCoro::Task<> CityViewStore::loading(CityViewKey key)
{
    QPointer<CityViewStore> self = this;
    if (!m_watchingSleep)
        watchSleep();

    const Date now = m_clock.now();
    m_asked.insert(key, now);
    m_asked.removeIf([&](const auto &entry) { return now.secondsSince(entry.value()) >= askedKeptFor; });

    if (const CityPhotoRef stored = m_photos.value(key); stored && now < stored->expiresAt()) {
        const double refresh = stored->isComplete() ? refreshComplete : refreshIncomplete;
        if (now < stored->takenAt().addingSeconds(refresh))
            co_return;
    }
    if (m_displaysAsleep) {
        m_wanted.insert(key);
        co_return;
    }
    if (m_inFlight.contains(key))
        co_return;
    if (const auto retry = m_retryAt.constFind(key); retry != m_retryAt.cend() && now < *retry)
        co_return;

    co_await prepare();
    if (!self || !m_mapsKey)
        co_return;
    const QString apiKey = *m_mapsKey;

    const std::shared_ptr<CityRenderer> renderer = cityRenderer();
    if (!renderer) {
        qCCritical(lcWindow).noquote() << QStringLiteral("window: the city page is missing from the bundle");
        co_return;
    }

    QHash<CityViewKey, Date> expiries;
    for (auto it = m_photos.cbegin(); it != m_photos.cend(); ++it)
        expiries.insert(it.key(), it.value()->expiresAt());
    const QList<CityViewKey> keys = batch(key, now, m_asked, expiries, m_inFlight, m_retryAt);
    for (const CityViewKey &member : keys)
        m_inFlight.insert(member);

    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i > 0 && !m_mapsKey)
            break; // a refused key stops the batch
        co_await capture(keys[i], apiKey, renderer);
        if (!self)
            co_return;
    }
    for (const CityViewKey &member : keys)
        m_inFlight.remove(member);
}

QCoro::Task<> CityViewStore::prepare()
{
    QPointer<CityViewStore> self = this;
    if (m_mapsKey)
        co_return;
    if (!m_keyProvider) {
        setAvailability(Availability::Unavailable);
        co_return;
    }
    if (m_keyTask) {
        // Another caller asked already and handles the answer.
        const auto task = m_keyTask;
        co_await task.finished();
        co_return;
    }
    const Date now = m_clock.now();
    if (m_keyAskedAt && now.secondsSince(*m_keyAskedAt) < keyAskedAgainAfter)
        co_return;

    m_keyAskedAt = now;
    const KeyProvider provider = m_keyProvider;
    const auto task = spawn([provider](CancellationToken) -> QCoro::Task<std::optional<QString>> {
        co_return co_await provider();
    });
    m_keyTask = task;
    co_await task.finished();
    if (!self)
        co_return;
    if (m_keyTask == task)
        m_keyTask = {};

    std::optional<QString> answer;
    try {
        answer = task.resultNow();
    } catch (const std::exception &error) {
        qCWarning(lcWindow).noquote()
            << QStringLiteral("window: the key could not be fetched: %1")
                   .arg(CityPhotoFinishing::scrubbed(QString::fromUtf8(error.what()), {}));
    }
    if (answer && !answer->isEmpty()) {
        m_mapsKey = *answer;
        setAvailability(Availability::Available);
        qCInfo(lcWindow).noquote() << QStringLiteral("window: the key arrived");
    } else {
        qCInfo(lcWindow).noquote() << QStringLiteral("window: no key yet; asking again in two minutes");
        if (m_availability == Availability::Unknown)
            setAvailability(Availability::Unavailable);
    }
}

QCoro::Task<> CityViewStore::capture(CityViewKey key, QString apiKey, std::shared_ptr<CityRenderer> renderer)
{
    QPointer<CityViewStore> self = this;
    setCapturing(key, true);
    const Date start = m_clock.now();
    qCInfo(lcWindow).noquote() << QStringLiteral("window: capturing a %1 view")
                                      .arg(key.wide ? QStringLiteral("whole") : QStringLiteral("pane"));

    const CityShot &shot = CityShot::forKey(key);
    const CityPhotoFinishing::Quality quality = CityPhotoFinishing::quality();
    CityRenderer::Request request;
    request.lat = key.lat;
    request.lon = key.lon;
    request.heading = key.heading;
    request.height = CityPhotoFinishing::cameraHeight;
    request.pitch = shot.pitch;
    request.fov = shot.fov;
    request.pixelWidth = shot.width;
    request.pixelHeight = shot.height;
    request.supersample = quality.supersample;
    request.screenSpaceError = quality.screenSpaceError;

    std::optional<CityRenderer::Photograph> photograph;
    std::exception_ptr failure;
    try {
        photograph = co_await renderer->photograph(request, apiKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    const Date end = m_clock.now();
    const auto seconds = qint64(std::trunc(end.secondsSince(start)));
    if (photograph && std::isfinite(photograph->coverage) && photograph->coverage >= enoughCoverage) {
        const CityRenderer::Photograph kept = CityPhotoFinishing::keep(*photograph, shot);
        const QImage painted = paint(kept);
        dropExpired(end);
        setPhoto(key, std::make_shared<const CityPhoto>(painted.isNull() ? kept.color : painted, kept.depth,
                                                        kept.credits, end, kept.complete));
        m_retryAt.remove(key);
        qCInfo(lcWindow).noquote() << QStringLiteral("window: captured in %1s, complete: %2, painted: %3")
                                          .arg(seconds)
                                          .arg(kept.complete ? QStringLiteral("true")
                                                             : QStringLiteral("false"))
                                          .arg(hasShaders() ? QStringLiteral("true")
                                                            : QStringLiteral("false"));
    } else if (photograph) {
        m_retryAt.insert(key, end.addingSeconds(retryWithoutCity));
        const double coverage = photograph->coverage;
        const QString percent = std::isfinite(coverage) ? QString::number(qint64(std::trunc(coverage * 100)))
                                                        : QStringLiteral("?");
        qCInfo(lcWindow).noquote()
            << QStringLiteral("window: the view came out without a city under it (%1% of the lower third); "
                              "keeping what was there")
                   .arg(percent);
    } else {
        const QString text = CityPhotoFinishing::describe(failure, apiKey);
        qCCritical(lcWindow).noquote()
            << QStringLiteral("window: capture failed after %1s: %2").arg(seconds).arg(text);
        const bool noGround = text.contains(QStringLiteral("no ground under this spot"));
        m_retryAt.insert(key, end.addingSeconds(noGround ? retryWithoutCity : retryAfterFailure));
        try {
            std::rethrow_exception(failure);
        } catch (const CityRenderFailure &error) {
            const bool refused = error.kind() == CityRenderFailure::Kind::Script &&
                                 (error.message().contains(QStringLiteral("400")) ||
                                  error.message().contains(QStringLiteral("403")));
            if (refused) {
                m_mapsKey.reset();
                m_keyAskedAt.reset();
            }
        } catch (...) {
        }
    }
    setCapturing(key, false);
}

void CityViewStore::watchSleep()
{
    m_watchingSleep = true;
    if (!m_displays)
        return;
    m_displaysAsleep = m_displays->displaysAsleep();
    connect(m_displays, &DisplaySleepSource::changed, this, [this] {
        const bool asleep = m_displays && m_displays->displaysAsleep();
        if (asleep == m_displaysAsleep)
            return;
        m_displaysAsleep = asleep;
        if (!asleep)
            catchUp();
    });
}

void CityViewStore::catchUp()
{
    if (m_displaysAsleep)
        return;
    const QSet<CityViewKey> wanted = std::exchange(m_wanted, {});
    for (const CityViewKey &key : wanted)
        load(key);
}

std::shared_ptr<CityRenderer> CityViewStore::cityRenderer()
{
    if (!m_renderer && m_makeRenderer)
        m_renderer = m_makeRenderer();
    return m_renderer;
}

void CityViewStore::dropExpired(Date at)
{
    const auto dropped =
        m_photos.removeIf([&](const auto &entry) { return !(at < entry.value()->expiresAt()); });
    if (dropped > 0)
        emit photosChanged();
}

CityPhotoRef CityViewStore::photo(const CityViewKey &key, Date at) const
{
    const CityPhotoRef stored = m_photos.value(key);
    return stored && at < stored->expiresAt() ? stored : nullptr;
}

void CityViewStore::set(const QImage &color, const QImage &depth, const QStringList &credits,
                        const CityViewKey &key, Date takenAt)
{
    setPhoto(key, std::make_shared<const CityPhoto>(color, depth, credits, takenAt, true));
}

void CityViewStore::setPhoto(const CityViewKey &key, CityPhotoRef photo)
{
    if (photo) {
        if (m_photos.value(key) == photo)
            return;
        m_photos.insert(key, std::move(photo));
    } else if (!m_photos.remove(key)) {
        return;
    }
    emit photosChanged();
}

void CityViewStore::setCapturing(const CityViewKey &key, bool capturing)
{
    if (capturing == m_capturing.contains(key))
        return;
    if (capturing)
        m_capturing.insert(key);
    else
        m_capturing.remove(key);
    emit capturingChanged();
}

const WindowShaders *CityViewStore::shaders() const
{
    if (m_override)
        return m_override;
    return m_hasLibrary ? &CpuWindowShaders::shared() : nullptr;
}

QImage CityViewStore::paint(const CityRenderer::Photograph &photograph) const
{
    if (!hasShaders() || photograph.color.isNull())
        return {};
    return cityPaint(photograph.color.size(), photograph.color, photograph.depth, paintSoftness, paintInk);
}

QString CityViewStore::describeKey(const CityViewKey &key)
{
    return QStringLiteral("CityViewKey(lat: %1, lon: %2, heading: %3, wide: %4)")
        .arg(shortest(key.lat), shortest(key.lon), QString::number(key.heading),
             key.wide ? QStringLiteral("true") : QStringLiteral("false"));
}

QList<CityViewKey> CityViewStore::batch(const CityViewKey &key, Date now,
                                        const QHash<CityViewKey, Date> &asked,
                                        const QHash<CityViewKey, Date> &expiries,
                                        const QSet<CityViewKey> &busy,
                                        const QHash<CityViewKey, Date> &retryAt)
{
    QList<CityViewKey> others;
    for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
        const CityViewKey &other = it.key();
        if (other == key || !(now.secondsSince(it.value()) < joinsBatchWithin) || busy.contains(other))
            continue;
        if (const auto retry = retryAt.constFind(other); retry != retryAt.cend() && now < *retry)
            continue;
        if (const auto expiry = expiries.constFind(other);
            expiry != expiries.cend() && *expiry > now.addingSeconds(keepFor / 2))
            continue;
        others.append(other);
    }
    std::stable_sort(others.begin(), others.end(), [](const CityViewKey &a, const CityViewKey &b) {
        return describeKey(a) < describeKey(b);
    });
    others.prepend(key);
    return others;
}

} // namespace quillet
