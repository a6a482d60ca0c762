#pragma once

#include "cancellation.h"

#include <QCoro/QCoroTask>

namespace quillet {

// Waiting for a while. Behind an interface so that the reconnect loop and the
// watchers can run on virtual time in tests.
class Sleeping {
public:
    virtual ~Sleeping() = default;
    // Completes after `seconds`; fails with CancellationError when `token` is
    // cancelled first (or already was).
    virtual QCoro::Task<> sleep(double seconds, CancellationToken token = {}) = 0;
};

// Sleeps on the boot-time clock, which is monotonic and keeps counting while
// the machine is suspended (a plain QTimer stops counting then).
class SystemSleeper final : public Sleeping {
public:
    QCoro::Task<> sleep(double seconds, CancellationToken token = {}) override;
    static SystemSleeper &shared();
};

} // namespace quillet
