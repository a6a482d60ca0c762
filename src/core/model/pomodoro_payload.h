#pragma once

#include "core/support/date.h"
#include "partner_id.h"
#include "pomodoro_phase.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>

#include <optional>

namespace quillet {

// The shared block card. The one payload that writes its absent values as
// JSON null instead of leaving the keys out.
struct PomodoroPayload {
    qint64 minutes = 25;
    PomodoroPhase phase = PomodoroPhase::resting;
    std::optional<Date> startedAt;
    std::optional<PartnerID> startedBy;
    std::optional<Date> joinedAt;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static PomodoroPayload fromJson(const WireValue &json);

    friend bool operator==(const PomodoroPayload &, const PomodoroPayload &) = default;
};

size_t qHash(const PomodoroPayload &payload, size_t seed);

} // namespace quillet
