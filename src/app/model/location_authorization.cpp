/*
 * Derives a permission status from one Qt positioning source: whether the source exists, and
 * whether its latest access error has been followed by a position.
 */
#include "location_authorization.h"

#include <QGeoPositionInfoSource>

namespace quillet {

PositioningAuthorization::PositioningAuthorization(QObject *parent) : LocationAuthorization(parent)
{
    attach();
}

PositioningAuthorization::~PositioningAuthorization() = default;

void PositioningAuthorization::attach()
{
    // requestWhenInUse calls this again, so a source that could not be created earlier gets
    // another try, while an existing one is not connected twice.
    if (m_source)
        return;
    m_source = QGeoPositionInfoSource::createDefaultSource(this);
    if (!m_source)
        return;
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this,
            [this](QGeoPositionInfoSource::Error error) {
                if (error == QGeoPositionInfoSource::AccessError && !m_refused) {
                    m_refused = true;
                    emit changed();
                }
            });
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this] {
        // Signals when the refusal is lifted, not for every position.
        if (m_refused) {
            m_refused = false;
            emit changed();
        }
    });
}

LocationAuthorization::Status PositioningAuthorization::status() const
{
    if (!m_source)
        return Status::restricted;
    return m_refused ? Status::denied : Status::authorizedAlways;
}

void PositioningAuthorization::requestWhenInUse()
{
    attach();
    if (m_source)
        m_source->requestUpdate();
    // Sent even without a source, when no error or position could ever bring an answer.
    emit changed();
}

} // namespace quillet
