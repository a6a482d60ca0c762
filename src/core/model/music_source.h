#pragma once

#include "wire_enum.h"

namespace quillet {

// The music player a track comes from.
enum class MusicSource { spotify, appleMusic };

template <>
struct WireEnumTraits<MusicSource> {
    static constexpr std::string_view typeName = "MusicSource";
    static constexpr std::array<std::string_view, 2> rawValues{"spotify", "appleMusic"};
};

// The player's application identifier.
inline QString bundleID(MusicSource source)
{
    return source == MusicSource::spotify ? QStringLiteral("com.spotify.client")
                                          : QStringLiteral("com.apple.Music");
}

} // namespace quillet
