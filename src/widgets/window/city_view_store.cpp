/*
 * Keeps city photos and the keys being captured, and signals only when a call really changes
 * either. Photos are told apart by identity, not by their pixels, so storing an equal-looking new
 * photo still signals.
 */
#include "city_view_store.h"

#include "window_shaders.h"

#include <atomic>

namespace quillet {

namespace {

quint64 nextSerial()
{
    // Atomic, so photos made on different threads still get distinct numbers, from 1 up.
    static std::atomic<quint64> serial{0};
    return ++serial;
}

} // namespace

CityPhoto::CityPhoto(QImage color, QImage depth, QStringList credits, Date takenAt, bool complete)
    : m_serial(nextSerial()), m_color(std::move(color)), m_depth(std::move(depth)),
      m_credits(std::move(credits)), m_takenAt(takenAt), m_complete(complete)
{
}

Date CityPhoto::expiresAt() const
{
    return Date{m_takenAt.secondsSince1970 + CityViewStore::keepFor};
}

CityViewStore::CityViewStore(QObject *parent) : QObject(parent) {}

CityViewStore::~CityViewStore() = default;

CityViewStore &CityViewStore::shared()
{
    // Never deleted, so it outlives static destruction at exit.
    static auto *store = new CityViewStore;
    return *store;
}

void CityViewStore::load(const CityViewKey &key)
{
    m_asked.append(key);
}

void CityViewStore::setPhoto(const CityViewKey &key, CityPhotoRef photo)
{
    // A null photo removes the key; removing an absent one stays silent.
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
    // An override wins even when the library is switched off.
    if (m_override)
        return m_override;
    return m_hasLibrary ? &CpuWindowShaders::shared() : nullptr;
}

} // namespace quillet
