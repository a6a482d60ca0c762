#pragma once

#include "core/support/described_error.h"

#include <QString>

#include <functional>

namespace quillet {

// Something that checks a feed for a newer build, fetches it and installs it,
// as the updater drives it. Results arrive through the callbacks, on the main
// thread.
class UpdateFramework {
public:
    struct Callbacks {
        // A newer build was seen in the feed.
        std::function<void(const QString &version)> found;
        // The build is downloaded and checked; running `installNow` replaces
        // this copy, starts the new one and quits.
        std::function<void(const QString &version, std::function<void()> installNow)> ready;
        // The attempt failed; this copy is untouched.
        std::function<void(const QString &error)> aborted;
    };

    virtual ~UpdateFramework() = default;
    virtual void setCallbacks(Callbacks callbacks) = 0;
    // Throws UpdateError when updating cannot run at all.
    virtual void start() = 0;
    // Returns at once; results arrive through the callbacks.
    virtual void checkInBackground() = 0;
    // A check the person asked for.
    virtual void checkByUser() = 0;
    // Whether a download or check is under way.
    virtual bool sessionInProgress() const = 0;
};

class UpdateError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

} // namespace quillet
