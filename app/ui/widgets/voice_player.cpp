/*
 * Plays one local file at a time and mirrors the backend's position, length and state into plain
 * fields, which observers read on changed(). _current decides what counts as loaded: toggle() sets
 * it, and unload() clears it without touching the backend, whose late reports are then filtered
 * against it.
 */
#include "voice_player.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

VoicePlayer::VoicePlayer(QObject *parent) : QObject(parent)
{
    _player.setAudioOutput(&_output);
    connect(&_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        // The backend may still report positions of a note already unloaded.
        if (!_current)
            return;
        _position = ms;
        Q_EMIT changed();
    });
    connect(&_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        _duration = ms;
        Q_EMIT changed();
    });
    connect(&_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        // With no note loaded a late state report cannot count as playing.
        _playing = _current && s == QMediaPlayer::PlayingState;
        Q_EMIT changed();
    });
    connect(&_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        if (s != QMediaPlayer::EndOfMedia)
            return;
        // The backend leaves its position near the end; the next play of this note
        // starts over, so show it at zero.
        unload();
        _position = 0;
        Q_EMIT changed();
    });
    connect(&_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &) {
        if (error == QMediaPlayer::NoError)
            return;
        unload();
        Q_EMIT changed();
    });
}

VoicePlayer &VoicePlayer::instance()
{
    // Allocated and never deleted, so no static destructor tears the media player down at exit.
    static VoicePlayer *player = new VoicePlayer;
    return *player;
}

void VoicePlayer::unload()
{
    _current.reset();
    _playing = false;
}

void VoicePlayer::toggle(const QString &key, const QString &path)
{
    if (isCurrent(key)) {
        if (_playing)
            _player.pause();
        else
            _player.play();
        return;
    }
    // The old note stops under its own key, and the counters are zeroed before changed(), so the
    // new key is first seen at 0 of 0 and not at the old note's progress.
    _player.stop();
    _current = key;
    _position = 0;
    _duration = 0;
    Q_EMIT changed();
    _player.setSource(QUrl::fromLocalFile(path));
    _output.setVolume(1.0);
    _player.play();
    if (_rate != 1)
        _player.setPlaybackRate(_rate);
}

void VoicePlayer::cycleRate()
{
    _rate = _rate == 1 ? 1.5 : _rate == 1.5 ? 2 : 1;
    Q_EMIT changed();
    if (_current)
        _player.setPlaybackRate(_rate);
}

double VoicePlayer::fraction() const
{
    if (_duration < 1)
        return 0;
    return std::clamp(double(_position) / double(_duration), 0.0, 1.0);
}

void VoicePlayer::seek(double fraction)
{
    // Until the length is known a fraction has nothing to scale; at 8000 ms, 0.25 seeks to 2000.
    if (_duration <= 0)
        return;
    _player.setPosition(std::llround(double(_duration) * std::clamp(fraction, 0.0, 1.0)));
}

void VoicePlayer::stop()
{
    if (!_current)
        return;
    // Cleared before the backend stops, so the position reports that the stop causes are dropped.
    unload();
    Q_EMIT changed();
    _player.stop();
}
