#pragma once
// The two short in-app sounds, "sent" and "incoming", on one player. A sound asked for
// less than 400 ms after the last one started is dropped, not queued.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Sounds : public QObject {
    Q_OBJECT
public:
    // What plays the files; failures are the player's to swallow.
    class Player {
    public:
        virtual ~Player() = default;
        virtual void stop() = 0;
        virtual void play(const QString &file, double volume) = 0;
    };

    static constexpr int kMinGapMs = 400;
    static constexpr double kSentVolume = 0.5;
    static constexpr double kIncomingVolume = 0.9;

    // `assetDir` holds "assets/sounds/…"; `now` gives milliseconds (a monotonic clock by
    // default); without a player the system's sound-effect player is used.
    explicit Sounds(QString assetDir, std::function<qint64()> now = {}, std::unique_ptr<Player> player = {},
                    QObject *parent = nullptr);
    ~Sounds() override;

    void sent();
    void incoming();
    // Plays "assets/" + `path`; false when dropped for coming too soon.
    bool _play(const QString &path, double volume);

private:
    QString _assetDir;
    std::function<qint64()> _now;
    std::unique_ptr<Player> _player;
    bool _played = false;
    qint64 _last = 0;
};
