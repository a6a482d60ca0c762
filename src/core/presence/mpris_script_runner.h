#pragma once

#include "core/model/music_source.h"
#include "script_runner.h"

#include <QDBusConnection>
#include <QVariantMap>

#include <optional>

namespace quillet {

// The player scripts' runner on Linux: instead of running the script text it
// recognises which player the script addresses and reads that player's MPRIS
// properties over D-Bus, answering with the list the script would give:
// {state} when stopped, else {state, title, artist, album, track key,
// duration, position}. Duration is milliseconds for Spotify and seconds for
// any other player, position is seconds, exactly as the scripts answer.
// Failures throw QuilletCoreError::scriptFailed.
class MprisScriptRunner final : public ScriptRunner {
public:
    explicit MprisScriptRunner(QDBusConnection connection = QDBusConnection::sessionBus(),
                               int callTimeoutMs = 5000);

    QCoro::Task<ScriptValue> run(QString source) override;

    // The player a script addresses by its `tell application id "…"` line.
    static std::optional<MusicSource> addressedPlayer(const QString &source);

    // The script's answer made of one player's MPRIS values: its
    // PlaybackStatus, its Metadata map and its Position in microseconds
    // (nothing when it could not be read).
    static ScriptValue answer(MusicSource player, const QString &playbackStatus, const QVariantMap &metadata,
                              std::optional<qint64> positionMicroseconds);

private:
    struct PlayerState {
        QString busName;
        QString playbackStatus;
        QVariantMap metadata;
    };
    QCoro::Task<std::optional<PlayerState>> readPlayer(QString busName, QString *error);
    QCoro::Task<std::optional<qint64>> readPosition(QString busName);

    QDBusConnection m_connection;
    int m_callTimeoutMs;
};

} // namespace quillet
