/*
 * Implements cancellation around one shared, mutex-guarded state. Sources and tokens share
 * ownership of it, while registrations refer to it weakly and remove their callback on
 * destruction. Cancelling happens once: it sets the flag, takes the callbacks out and runs them. A
 * child source is simply a callback registered on its parent's token.
 */
#include "cancellation.h"

#include <map>
#include <mutex>
#include <vector>

namespace quillet {
namespace detail {

struct CancellationState {
    std::mutex mutex;
    bool cancelled = false;
    // Starts at 1 because id 0 marks an empty registration.
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> callbacks;
    // Links this state to a parent token, so cancelling the parent cancels it.
    CancellationRegistration parentLink;

    void cancel()
    {
        std::map<quint64, std::function<void()>> toRun;
        {
            std::lock_guard lock(mutex);
            if (cancelled)
                return;
            cancelled = true;
            // Taken out under the lock but run after it is released, so a callback may call
            // onCancel() or reset() on this state without deadlocking. From here on, resetting a
            // registration no longer stops its callback.
            toRun.swap(callbacks);
        }
        // Ids only grow, so callbacks run in the order they were registered.
        for (auto &[id, callback] : toRun)
            callback();
    }
};

} // namespace detail

CancellationRegistration::CancellationRegistration(std::weak_ptr<detail::CancellationState> state, quint64 id)
    : m_state(std::move(state)), m_id(id)
{
}

CancellationRegistration::CancellationRegistration(CancellationRegistration &&other) noexcept
    : m_state(std::move(other.m_state)), m_id(other.m_id)
{
    // Leaves the moved-from object empty, so its destructor does not remove the callback that now
    // belongs to this one.
    other.m_id = 0;
}

CancellationRegistration &CancellationRegistration::operator=(CancellationRegistration &&other) noexcept
{
    if (this != &other) {
        // Unregisters the callback held so far; overwriting the id first would leave it registered
        // with no way to remove it.
        reset();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration()
{
    reset();
}

void CancellationRegistration::reset()
{
    if (m_id == 0)
        return;
    // When the state is already gone, its callbacks went with it and there is nothing to erase.
    if (auto state = m_state.lock()) {
        std::lock_guard lock(state->mutex);
        state->callbacks.erase(m_id);
    }
    m_state.reset();
    m_id = 0;
}

CancellationToken::CancellationToken(std::shared_ptr<detail::CancellationState> state)
    : m_state(std::move(state))
{
}

bool CancellationToken::isCancelled() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!m_state)
        return {};
    {
        std::lock_guard lock(m_state->mutex);
        // Check and insertion share one lock, so a concurrent cancel() either finds the callback
        // in the map or has set the flag seen here.
        if (!m_state->cancelled) {
            const quint64 id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return CancellationRegistration(m_state, id);
        }
    }
    // Already cancelled: runs on the calling thread, outside the lock, before onCancel() returns.
    callback();
    return {};
}

CancellationSource::CancellationSource() : m_state(std::make_shared<detail::CancellationState>()) {}

CancellationSource::CancellationSource(const CancellationToken &parent) : CancellationSource()
{
    // Weak, so the parent's callback does not keep this state alive. If the parent is already
    // cancelled, the callback runs during this call and the new source starts out cancelled.
    std::weak_ptr<detail::CancellationState> weak = m_state;
    m_state->parentLink = parent.onCancel([weak] {
        if (auto state = weak.lock())
            state->cancel();
    });
}

CancellationToken CancellationSource::token() const
{
    return CancellationToken(m_state);
}

void CancellationSource::cancel() const
{
    m_state->cancel();
}

bool CancellationSource::isCancelled() const
{
    return CancellationToken(m_state).isCancelled();
}

} // namespace quillet
