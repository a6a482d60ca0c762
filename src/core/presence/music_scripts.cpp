/*
 * Holds one script text per source and picks between them. MprisScriptRunner does not execute
 * these texts but matches their first line, so the quoted id and the line break right after it
 * must keep their form, or run rejects the script.
 */
#include "music_scripts.h"

namespace quillet::MusicScripts {

// The parser reads the returned items by index, so their order must stay in step with it.
const QString appleMusic = QStringLiteral("tell application id \"com.apple.Music\"\n"
                                          "    set stateText to (player state as text)\n"
                                          "    if stateText is \"stopped\" then return {stateText}\n"
                                          "    set activeTrack to current track\n"
                                          "    return {stateText, name of activeTrack, artist of "
                                          "activeTrack, album of activeTrack, persistent ID of "
                                          "activeTrack, duration of activeTrack, player position}\n"
                                          "end tell");

// The fifth item is the track's address here instead of a persistent ID; spotifyTrackKey builds
// the same kind of key.
const QString spotify = QStringLiteral(
    "tell application id \"com.spotify.client\"\n"
    "    set stateText to (player state as text)\n"
    "    if stateText is \"stopped\" then return {stateText}\n"
    "    set activeTrack to current track\n"
    "    return {stateText, name of activeTrack, artist of activeTrack, album of activeTrack, spotify url of "
    "activeTrack, duration of activeTrack, player position}\n"
    "end tell");

QString source(MusicSource player)
{
    return player == MusicSource::spotify ? spotify : appleMusic;
}

QString notificationName(MusicSource player)
{
    return player == MusicSource::spotify ? QStringLiteral("com.spotify.client.PlaybackStateChanged")
                                          : QStringLiteral("com.apple.Music.playerInfo");
}

} // namespace quillet::MusicScripts
