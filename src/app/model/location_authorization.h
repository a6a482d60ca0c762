#pragma once

#include <QObject>

#include <memory>

class QGeoPositionInfoSource;

namespace quillet {

// Whether this application may read the computer's position, as the location
// coordinator asks it, with a signal whenever the answer may have changed.
class LocationAuthorization : public QObject {
    Q_OBJECT
public:
    enum class Status { notDetermined, restricted, denied, authorizedAlways, other };

    using QObject::QObject;
    virtual Status status() const = 0;
    // Asks for permission; the answer comes through changed().
    virtual void requestWhenInUse() = 0;

signals:
    void changed();
};

// The desktop's answer through Qt Positioning (GeoClue2 on Linux). GeoClue
// keeps no permission to read ahead of a request: a positioning source that
// exists counts as granted, none at all as restricted, and a request that
// GeoClue refuses (an access error) as denied until a position arrives again.
class PositioningAuthorization final : public LocationAuthorization {
    Q_OBJECT
public:
    explicit PositioningAuthorization(QObject *parent = nullptr);
    ~PositioningAuthorization() override;

    Status status() const override;
    // One position request, whose answer or refusal settles the status.
    void requestWhenInUse() override;

private:
    void attach();

    QGeoPositionInfoSource *m_source = nullptr;
    bool m_refused = false;
};

} // namespace quillet
