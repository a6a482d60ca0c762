#pragma once

namespace quillet {

// What the system says of this computer's network, as far as telling "you're
// offline" from "the board isn't answering" goes.
enum class NetworkReach {
    unknown, // nothing on this system reports it
    offline, // no network, or one without the internet
    online,
};

namespace NetworkReaches {
// The system's answer now (NetworkManager or GLib's monitor through Qt's
// network information); asks for its backend on first use. Main thread.
NetworkReach current();
} // namespace NetworkReaches

} // namespace quillet
