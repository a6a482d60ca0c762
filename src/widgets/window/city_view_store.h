#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "core/support/date.h"
#include "core/window/city_view_key.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QStringList>

#include <memory>

namespace quillet {

class WindowShaders;

// One rendered city view. It is compared by identity: every photo gets a
// serial number of its own when made, so a later photo never passes for an
// earlier one even when it lands at a freed photo's address.
class CityPhoto {
public:
    CityPhoto(QImage color, QImage depth, QStringList credits, Date takenAt, bool complete = true);

    quint64 serial() const { return m_serial; }
    const QImage &color() const { return m_color; }
    const QImage &depth() const { return m_depth; }
    const QStringList &credits() const { return m_credits; }
    Date takenAt() const { return m_takenAt; }
    bool isComplete() const { return m_complete; }
    // Valid for 13 500 s after it was taken, by the real clock.
    Date expiresAt() const;

private:
    quint64 m_serial;
    QImage m_color;
    QImage m_depth;
    QStringList m_credits;
    Date m_takenAt;
    bool m_complete;
};

using CityPhotoRef = std::shared_ptr<const CityPhoto>;

// The store of rendered city views the window panes read, on the GUI thread.
// This base keeps what it is given and records what it was asked for; the city
// view renderer builds on it and decides when to capture. It also says which
// window pictures are available: the CPU pictures by default, an override, or
// none when the "has shaders" switch is off (every picture then falls back).
class CityViewStore : public QObject {
    Q_OBJECT
public:
    // How long a photo stays valid after it was taken.
    static constexpr double keepFor = 13'500;

    explicit CityViewStore(QObject *parent = nullptr);
    ~CityViewStore() override;

    static CityViewStore &shared();

    const QHash<CityViewKey, CityPhotoRef> &photos() const { return m_photos; }
    const QSet<CityViewKey> &capturing() const { return m_capturing; }

    // Asks for a current photo of `key`; results arrive through `photos` and
    // `capturing`. Returns at once: the store's work goes on under its own rules.
    virtual void load(const CityViewKey &key);
    // Every key asked for, in order (the base store only records them).
    const QList<CityViewKey> &asked() const { return m_asked; }

    void setPhoto(const CityViewKey &key, CityPhotoRef photo);
    void setCapturing(const CityViewKey &key, bool capturing);

    // The window pictures in force, or null without a picture library.
    const WindowShaders *shaders() const;
    bool hasShaders() const { return shaders() != nullptr; }
    void setShaderOverride(const WindowShaders *shaders) { m_override = shaders; }
    // Off reproduces the look without a picture library.
    void setHasShaders(bool has) { m_hasLibrary = has; }

signals:
    void photosChanged();
    void capturingChanged();

private:
    QHash<CityViewKey, CityPhotoRef> m_photos;
    QSet<CityViewKey> m_capturing;
    QList<CityViewKey> m_asked;
    const WindowShaders *m_override = nullptr;
    bool m_hasLibrary = true;
};

} // namespace quillet
