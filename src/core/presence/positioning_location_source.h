#pragma once

#include "location_source.h"

#include <QString>
#include <QVariantMap>

#include <optional>

class QGeoPositionInfo;

namespace quillet {

// Live position fixes from Qt Positioning: the system's default source
// (GeoClue2 on Linux), or a named positioning plugin with its parameters,
// such as "nmea" replaying a log file. When no source can be had, or it
// reports an error, the stream simply ends.
class PositioningLocationSource final : public LocationSource {
public:
    PositioningLocationSource() = default;
    PositioningLocationSource(QString pluginName, QVariantMap parameters);

    AsyncStream<LocationFix> fixes(CancellationToken token) override;

    // A fix from one position update: nothing without a valid coordinate; a
    // negative or missing horizontal accuracy becomes no accuracy.
    static std::optional<LocationFix> fixFrom(const QGeoPositionInfo &info);

private:
    std::optional<QString> m_pluginName;
    QVariantMap m_parameters;
};

} // namespace quillet
