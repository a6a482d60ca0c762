#pragma once

#include "core/model/music_source.h"

#include <QString>

namespace quillet {

// The two fixed player scripts, and the name under which each player announces
// that its playback changed. A ScriptRunner answers a script with the list the
// sample parser reads: {state} when stopped, otherwise {state, name, artist,
// album, track key, duration, position}.
namespace MusicScripts {

extern const QString appleMusic;
extern const QString spotify;

QString source(MusicSource player);
QString notificationName(MusicSource player);

} // namespace MusicScripts
} // namespace quillet
