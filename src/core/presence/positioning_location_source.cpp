/*
 * Turns Qt position updates into a stream of fixes. fixes() creates a Qt source and hands it, with
 * a copy of the stream, to a LiveUpdates object that nobody else holds. That object converts each
 * update with fixFrom() and yields the result until cancellation or an error leads to end(), which
 * finishes the stream and disposes of both object and source.
 */
#include "positioning_location_source.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QPointer>

namespace quillet {

namespace {

// One run of live updates: owns the Qt source, feeds the stream, and ends
// (finishing the stream and deleting itself) on cancellation or error.
class LiveUpdates : public QObject {
public:
    LiveUpdates(QGeoPositionInfoSource *source, AsyncStream<LocationFix> stream,
                const CancellationToken &token)
        : m_source(source), m_stream(std::move(stream)), m_token(token)
    {
        // As a child, the source is deleted together with this object.
        m_source->setParent(this);
        connect(m_source, &QGeoPositionInfoSource::positionUpdated, this,
                [this](const QGeoPositionInfo &info) {
                    // The consumer may have stopped listening since the last update.
                    if (m_token.isCancelled()) {
                        end();
                        return;
                    }
                    if (auto fix = PositioningLocationSource::fixFrom(info))
                        m_stream.yield(*fix);
                });
        connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, [this] { end(); });
        QPointer<LiveUpdates> self(this);
        // The queued call runs end() later from this object's event loop, not inside the
        // cancelling call. The object may be gone at either moment, so the guarded pointer is
        // tested twice.
        m_registration = m_token.onCancel([self] {
            if (self)
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self)
                            self->end();
                    },
                    Qt::QueuedConnection);
        });
    }

    void begin()
    {
        // A run that has already ended must not start the source again.
        if (!m_ended)
            m_source->startUpdates();
    }

    void end()
    {
        // An update, an error and a cancellation can each lead here, so only the first call does
        // the work.
        if (m_ended)
            return;
        m_ended = true;
        m_registration.reset();
        m_source->stopUpdates();
        // Cuts the connections before the stream finishes, so no later update can yield into it.
        m_source->disconnect(this);
        m_stream.finish();
        // Deletion has to wait: end() may be running inside a signal of the source, which would be
        // destroyed along with its parent.
        deleteLater();
    }

private:
    QGeoPositionInfoSource *m_source;
    AsyncStream<LocationFix> m_stream;
    CancellationToken m_token;
    CancellationRegistration m_registration;
    bool m_ended = false;
};

} // namespace

PositioningLocationSource::PositioningLocationSource(QString pluginName, QVariantMap parameters)
    : m_pluginName(std::move(pluginName)), m_parameters(std::move(parameters))
{
}

AsyncStream<LocationFix> PositioningLocationSource::fixes(CancellationToken token)
{
    // Copies share one stream: what LiveUpdates yields into its copy reaches the reader of the one
    // returned.
    AsyncStream<LocationFix> stream;
    if (token.isCancelled()) {
        stream.finish();
        return stream;
    }
    QGeoPositionInfoSource *source =
        m_pluginName ? QGeoPositionInfoSource::createSource(*m_pluginName, m_parameters, nullptr)
                     : QGeoPositionInfoSource::createDefaultSource(m_parameters, nullptr);
    if (!source) {
        stream.finish();
        return stream;
    }
    // Has no parent and is not kept; it lives until its own end() runs.
    auto *updates = new LiveUpdates(source, stream, token);
    updates->begin();
    return stream;
}

std::optional<LocationFix> PositioningLocationSource::fixFrom(const QGeoPositionInfo &info)
{
    if (!info.isValid() || !info.coordinate().isValid())
        return std::nullopt;
    LocationFix fix;
    fix.lat = info.coordinate().latitude();
    fix.lon = info.coordinate().longitude();
    if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
        const double accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
        // NaN fails this comparison too and leaves the accuracy unset.
        if (accuracy >= 0)
            fix.accuracy = accuracy;
    }
    const QDateTime stamp = info.timestamp();
    // Milliseconds become fractional seconds, 1500 giving 1.5; an update without a valid time is
    // stamped with the present one.
    fix.at = stamp.isValid() ? Date::fromSeconds(static_cast<double>(stamp.toMSecsSinceEpoch()) / 1000.0)
                             : Date::now();
    return fix;
}

} // namespace quillet
