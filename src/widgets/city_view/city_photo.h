#pragma once

#include "core/support/date.h"

#include <QImage>
#include <QStringList>

#include <memory>

namespace quillet {

// One finished city view, shared by the store and every pane that shows it and
// never changed. It is compared by identity: every photo gets a serial number
// of its own, so a later photo never passes for an earlier one even when it
// lands at a freed photo's address.
class CityPhoto {
public:
    // How long a photo stays valid after it was taken.
    static constexpr double keepFor = 13'500;

    CityPhoto(QImage color, QImage depth, QStringList credits, Date takenAt, bool complete = true);

    quint64 serial() const { return m_serial; }
    const QImage &color() const { return m_color; }
    const QImage &depth() const { return m_depth; }
    const QStringList &credits() const { return m_credits; }
    Date takenAt() const { return m_takenAt; }
    bool isComplete() const { return m_complete; }
    Date expiresAt() const { return m_takenAt.addingSeconds(keepFor); }

private:
    quint64 m_serial;
    QImage m_color;
    QImage m_depth;
    QStringList m_credits;
    Date m_takenAt;
    bool m_complete;
};

using CityPhotoRef = std::shared_ptr<const CityPhoto>;

} // namespace quillet
