#pragma once

#include <QLatin1StringView>

namespace quillet {

// The one vocabulary of keys of the room's messages in both directions. A key
// has the same meaning and value type in every message that uses it.
namespace MessageKeys {

inline constexpr QLatin1StringView v{"v"};
inline constexpr QLatin1StringView type{"type"};
inline constexpr QLatin1StringView batchId{"batchId"};
inline constexpr QLatin1StringView ops{"ops"};
inline constexpr QLatin1StringView nowPlaying{"nowPlaying"};
inline constexpr QLatin1StringView here{"here"};
inline constexpr QLatin1StringView activity{"activity"};
inline constexpr QLatin1StringView slot{"slot"};
inline constexpr QLatin1StringView status{"status"};
inline constexpr QLatin1StringView day{"day"};
inline constexpr QLatin1StringView partner{"partner"};
inline constexpr QLatin1StringView board{"board"};
inline constexpr QLatin1StringView roster{"roster"};
inline constexpr QLatin1StringView names{"names"};
inline constexpr QLatin1StringView paired{"paired"};
inline constexpr QLatin1StringView online{"online"};
inline constexpr QLatin1StringView author{"author"};
inline constexpr QLatin1StringView from{"from"};
inline constexpr QLatin1StringView threadTiedAt{"threadTiedAt"};
inline constexpr QLatin1StringView code{"code"};
inline constexpr QLatin1StringView message{"message"};

} // namespace MessageKeys
} // namespace quillet
