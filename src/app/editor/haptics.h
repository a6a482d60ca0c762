#pragma once

namespace quillet {

// Feedback the hand can feel. The desktop has no such device, so the editor
// plays it into this small interface: a no-op in the app, a recorder in tests
// (so "no feedback" stays checkable).
class Haptics {
public:
    enum class Pattern { generic, alignment };
    enum class Time { now, drawCompleted };

    virtual ~Haptics() = default;
    virtual void perform(Pattern pattern, Time time) = 0;
};

class NoHaptics final : public Haptics {
public:
    void perform(Pattern, Time) override {}
};

} // namespace quillet
