#pragma once

#include "core/model/music_source.h"

#include <functional>
#include <utility>

namespace quillet {

// Keeps one registration with a PlayerNotifications alive; dropping it (or
// calling remove()) ends the deliveries. Move-only.
class PlayerObservation {
public:
    PlayerObservation() = default;
    explicit PlayerObservation(std::function<void()> remove) : m_remove(std::move(remove)) {}
    PlayerObservation(PlayerObservation &&other) noexcept : m_remove(std::exchange(other.m_remove, {})) {}
    PlayerObservation &operator=(PlayerObservation &&other) noexcept
    {
        if (this != &other) {
            remove();
            m_remove = std::exchange(other.m_remove, {});
        }
        return *this;
    }
    PlayerObservation(const PlayerObservation &) = delete;
    PlayerObservation &operator=(const PlayerObservation &) = delete;
    ~PlayerObservation() { remove(); }

    void remove()
    {
        if (auto removeNow = std::exchange(m_remove, {}))
            removeNow();
    }

private:
    std::function<void()> m_remove;
};

// Where the players announce that their playback changed. Handlers are called
// on the main thread, with no details: the watcher asks the players itself.
class PlayerNotifications {
public:
    virtual ~PlayerNotifications() = default;
    [[nodiscard]] virtual PlayerObservation observe(MusicSource player, std::function<void()> handler) = 0;
};

} // namespace quillet
