/*
 * Both sounds go through one gate, which checks the clock, creates a player if there is none, and
 * restarts it on the new file. Clock and player can be injected. Without them a monotonic timer
 * and QSoundEffect serve.
 */
#include "sounds.h"

#include <QElapsedTimer>
#include <QSoundEffect>
#include <QUrl>

namespace {

class EffectPlayer : public Sounds::Player {
public:
    void stop() override { _effect.stop(); }
    void play(const QString &file, double volume) override
    {
        const QUrl url = QUrl::fromLocalFile(file);
        if (_effect.source() != url)
            _effect.setSource(url);
        _effect.setVolume(float(volume));
        _effect.play();
    }

private:
    QSoundEffect _effect;
};

} // namespace

Sounds::Sounds(QString assetDir, std::function<qint64()> now, std::unique_ptr<Player> player, QObject *parent)
    : QObject(parent), _assetDir(std::move(assetDir)), _now(std::move(now)), _player(std::move(player))
{
    if (!_now) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        _now = [clock] { return clock->elapsed(); };
    }
}

Sounds::~Sounds() = default;

void Sounds::sent() { _play(QStringLiteral("sounds/sent.wav"), kSentVolume); }
void Sounds::incoming() { _play(QStringLiteral("sounds/incoming.wav"), kIncomingVolume); }

bool Sounds::_play(const QString &path, double volume)
{
    const qint64 now = _now();
    // _played lets the first sound through even while the clock reads under 400. A dropped request
    // leaves _last alone: after a sound at 0, one at 300 is dropped and one at 400 plays.
    if (_played && now - _last < kMinGapMs)
        return false;
    _played = true;
    _last = now;
    // Created at the first sound, so a run that never plays one opens no audio device.
    if (!_player)
        _player = std::make_unique<EffectPlayer>();
    _player->stop();
    _player->play(_assetDir + QStringLiteral("/assets/") + path, volume);
    return true;
}
