#pragma once
// The one player of voice notes: at most one note loaded, its position and length, and a
// playback rate shared by every note. Every voice row observes it.

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>
#include <QString>

#include <optional>

class VoicePlayer : public QObject {
    Q_OBJECT
public:
    explicit VoicePlayer(QObject *parent = nullptr);
    // The application's player, created at first use and kept for the whole run.
    static VoicePlayer &instance();

    const std::optional<QString> &current() const { return _current; }
    bool playing() const { return _playing; }
    qint64 position() const { return _position; } // ms
    qint64 duration() const { return _duration; } // ms
    double rate() const { return _rate; }

    // Pauses or resumes the loaded note; any other key stops it and plays `path` from the
    // start at the current rate.
    void toggle(const QString &key, const QString &path);
    bool isCurrent(const QString &key) const { return _current && *_current == key; }
    // 1 → 1.5 → 2 → 1, loaded or not.
    void cycleRate();
    double fraction() const;
    void seek(double fraction);
    void stop();

Q_SIGNALS:
    void changed();

private:
    void unload();

    QMediaPlayer _player;
    QAudioOutput _output;
    std::optional<QString> _current;
    bool _playing = false;
    qint64 _position = 0;
    qint64 _duration = 0;
    double _rate = 1;
};
