#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "city_photo.h"
#include "city_renderer.h"
#include "core/support/clock.h"
#include "core/support/task_handle.h"
#include "core/window/city_view_key.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillet {

class DisplaySleepSource;
class WindowShaders;

// Keeps the photographed city views the window panes show, in memory only.
// A pane asks with load(); the store decides whether a new photograph is
// needed, gets the map tiles key once through its key provider, has the
// renderer take the photograph, fits it to its shot and keeps it 13 500 s.
// Confined to the GUI thread; several loads may interleave at their waits.
class CityViewStore : public QObject {
    Q_OBJECT
public:
    enum class Availability {
        Unknown,     // a key provider is set but no key was obtained yet
        Available,   // the store holds a key
        Unavailable, // no key provider, or it gave no key while Unknown
    };
    // Answers the map tiles key; nullopt or an empty text means none.
    using KeyProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    // Makes the renderer; null when the city page is not installed.
    using RendererMaker = std::function<std::shared_ptr<CityRenderer>()>;

    static constexpr double keepFor = CityPhoto::keepFor;
    // A complete photo is taken again this long after it was taken, an incomplete one sooner.
    static constexpr double refreshComplete = keepFor - 900;
    static constexpr double refreshIncomplete = 300;
    static constexpr double askedKeptFor = 3600;
    static constexpr double joinsBatchWithin = 300;
    static constexpr double retryAfterFailure = 90;
    static constexpr double retryWithoutCity = 900;
    static constexpr double keyAskedAgainAfter = 120;
    static constexpr double enoughCoverage = 0.6;

    // A store on the system clock that makes the real page renderer and
    // follows the session's screen saver.
    explicit CityViewStore(QObject *parent = nullptr);
    CityViewStore(const Clock &clock, RendererMaker makeRenderer, DisplaySleepSource *displays,
                  QObject *parent = nullptr);
    ~CityViewStore() override;

    // The default store of views that were handed none; the app gives it its
    // key provider at start-up, tests leave it without one.
    static CityViewStore &shared();

    Availability availability() const { return m_availability; }
    void setAvailability(Availability availability);
    void setKeyProvider(KeyProvider provider);

    // A pane asks for a view; the work goes on under the store's own rules.
    void load(const CityViewKey &key);
    // The same as a task, ending when this call's part of the work has ended.
    QCoro::Task<> loading(CityViewKey key);
    // Gets the map tiles key when the store has none.
    QCoro::Task<> prepare();

    // The stored photo of `key` while `at` lies before its expiry.
    CityPhotoRef photo(const CityViewKey &key, Date at) const;
    bool isCapturing(const CityViewKey &key) const { return m_capturing.contains(key); }
    const QHash<CityViewKey, CityPhotoRef> &photos() const { return m_photos; }
    const QSet<CityViewKey> &capturing() const { return m_capturing; }
    // The latest keys asked for (at most 64), in the order of the asks.
    const QList<CityViewKey> &asked() const { return m_askLog; }

    // Stores a complete photo of the view (observers notified).
    void set(const QImage &color, const QImage &depth, const QStringList &credits, const CityViewKey &key,
             Date takenAt);
    void setPhoto(const CityViewKey &key, CityPhotoRef photo);
    void setCapturing(const CityViewKey &key, bool capturing);

    // The window pictures in force, or null without a picture library.
    const WindowShaders *shaders() const;
    bool hasShaders() const { return shaders() != nullptr; }
    void setShaderOverride(const WindowShaders *shaders) { m_override = shaders; }
    // Off reproduces the look without a picture library.
    void setHasShaders(bool has) { m_hasLibrary = has; }
    // The photograph's colour picture painted with its depth (the city's
    // painted look), or null without a picture library.
    QImage paint(const CityRenderer::Photograph &photograph) const;
    static constexpr float paintSoftness = 2.0f;
    static constexpr float paintInk = 0.55f;

    // The views to photograph together with `key`: the key first, then every
    // other view asked for within 300 s that is not busy, not waiting for a
    // retry and has used up half its photo's life, in the order of their text.
    static QList<CityViewKey> batch(const CityViewKey &key, Date now, const QHash<CityViewKey, Date> &asked,
                                    const QHash<CityViewKey, Date> &expiries, const QSet<CityViewKey> &busy,
                                    const QHash<CityViewKey, Date> &retryAt);
    // A key's text, the order of the batch: latitude first.
    static QString describeKey(const CityViewKey &key);

signals:
    void photosChanged();
    void capturingChanged();
    void availabilityChanged();

private:
    QCoro::Task<> capture(CityViewKey key, QString apiKey, std::shared_ptr<CityRenderer> renderer);
    void watchSleep();
    void catchUp();
    std::shared_ptr<CityRenderer> cityRenderer();
    void dropExpired(Date at);

    const Clock &m_clock;
    RendererMaker m_makeRenderer;
    QPointer<DisplaySleepSource> m_displays;

    Availability m_availability = Availability::Unavailable;
    KeyProvider m_keyProvider;
    QHash<CityViewKey, CityPhotoRef> m_photos;
    QSet<CityViewKey> m_capturing;
    QSet<CityViewKey> m_inFlight;
    QHash<CityViewKey, Date> m_retryAt;
    std::optional<QString> m_mapsKey;
    std::optional<Date> m_keyAskedAt;
    TaskHandle<std::optional<QString>> m_keyTask;
    std::shared_ptr<CityRenderer> m_renderer;
    bool m_displaysAsleep = false;
    bool m_watchingSleep = false;
    QSet<CityViewKey> m_wanted;
    QHash<CityViewKey, Date> m_asked;
    QList<CityViewKey> m_askLog;
    std::vector<TaskHandle<>> m_loads;

    const WindowShaders *m_override = nullptr;
    bool m_hasLibrary = true;
};

} // namespace quillet
