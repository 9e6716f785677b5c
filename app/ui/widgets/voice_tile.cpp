/*
 * Draws a voice message as a row of a round button, a waveform, a time and a rate chip, and turns
 * clicks into calls on the player. A tile knows that its note is the loaded one by comparing keys,
 * so tiles need not know of each other. refresh() runs on the player's changed(), on upload steps
 * and after new media, and brings the wave and the progress ring up to date. A click on the button
 * starts toggle(), which first fetches the file when it is not on disk.
 */
#include "voice_tile.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/request.h"
#include "ui/widgets/toasts.h"
#include "ui/widgets/voice_player.h"
#include "ui/widgets/waveform.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr int kButton = 44;
constexpr qreal kIcon = 28, kGap = 10, kTimeGap = 3, kTimeSize = 12.5;
constexpr qreal kChipSize = 11.5, kChipRadius = 8, kChipPadX = 6, kChipPadY = 1, kChipGap = 8;
constexpr double kRestOpacity = 0.32;

QFont timeFont() { return theme::font(kTimeSize); }
QFont chipFont() { return theme::font(kChipSize, 700); }
qreal timeLine() { return theme::lineHeight(timeFont(), 1.25); }
} // namespace

namespace media_tiles {

VoiceColors voiceColors(const QColors &c, bool out)
{
    // An outgoing note in the dark theme inverts the pair: a white button whose icon takes the
    // colour of the bubble.
    const QColor button = !out ? c.accent : c.dark ? QColor(Qt::white) : c.accentOut;
    const QColor icon = out && c.dark ? c.bubbleOut : QColor(Qt::white);
    return {button, icon, button, theme::withOpacity(button, kRestOpacity), out ? c.metaOut : c.metaIn};
}

QString voiceKey(const Message &message, const Media &media)
{
    // While there is no file id the message's client id names the note.
    return media.fileId.isEmpty() ? message.clientId : media.fileId;
}

QString rateText(double rate)
{
    // Only 1.5 needs its fraction; other rates are rounded to a whole number, so 2 reads "2×".
    const QString n = rate == 1.5 ? QStringLiteral("1.5") : QString::number(int(std::lround(rate)));
    return n + QChar(0x00D7);
}

QSizeF voiceTileSize()
{
    return QSizeF(kVoiceRowWidth, std::max<qreal>(kButton, waveform::kHeight + kTimeGap + timeLine()));
}

} // namespace media_tiles

// A null message becomes an empty one, so the other methods can dereference _message without a
// check. setMedia() comes last because it ends in refresh(), which needs the wave to exist.
VoiceTile::VoiceTile(UiContext ui, MessagePtr message, Media media, bool out, qreal trailingGap,
                     media_tiles::FileServices services, VoicePlayer *player, std::function<void()> onCancelUpload,
                     QWidget *parent)
    : QWidget(parent),
      _ui(ui),
      _message(message ? std::move(message) : std::make_shared<Message>()),
      _out(out),
      _gap(trailingGap),
      _services(std::move(services)),
      _player(player ? player : &VoicePlayer::instance()),
      _onCancelUpload(std::move(onCancelUpload))
{
    // Remembered because the default cancel action is bound to one message: setMedia() rebuilds it
    // for a new message but leaves a caller's own action alone.
    _defaultCancel = !_onCancelUpload;
    if (_defaultCancel)
        _onCancelUpload = media_tiles::cancelSendOf(_ui, _message);
    _wave = new Waveform(this);
    _wave->setGeometry(int(kButton + kGap), 0, int(media_tiles::kVoiceRowWidth - kButton - kGap),
                       int(waveform::kHeight));
    _wave->setOnSeek([this](double f) {
        // The player may hold another note, which a seek on this tile must not move.
        if (isCurrent())
            _player->seek(f);
    });
    connect(_player, &VoicePlayer::changed, this, &VoiceTile::refresh);
    media_tiles::onUploadSteps(_ui, _message, this, [this] { refresh(); });
    setMedia(std::move(media));
}

void VoiceTile::setMedia(Media media)
{
    // Compared before _media is overwritten. An update with the same wave keeps the decoded bars;
    // empty samples force a decode, which is how the other overload asks for one.
    const bool waveChanged = _samples.isEmpty() || media.wave != _media.wave;
    _media = std::move(media);
    if (waveChanged)
        _samples = waveform::decode(_media.wave, _message->date / 1000);
    refresh();
}

void VoiceTile::setMedia(MessagePtr message, Media media)
{
    if (message && message != _message) {
        if (message->date != _message->date)
            _samples.clear(); // the stand-in bars are seeded by the message's time
        _message = std::move(message);
        if (_defaultCancel)
            _onCancelUpload = media_tiles::cancelSendOf(_ui, _message);
    }
    setMedia(std::move(media));
}

bool VoiceTile::isCurrent() const { return _player->isCurrent(media_tiles::voiceKey(*_message, _media)); }

QRectF VoiceTile::buttonRect() const { return QRectF(0, (height() - kButton) / 2.0, kButton, kButton); }

QString VoiceTile::timeText() const
{
    // The division is on integers, so the time moves in whole seconds: 2999 ms counts as 2.
    if (isCurrent())
        return format::formatDuration(double(_player->position() / 1000));
    // A note of unknown length shows nothing rather than another note's time.
    return _media.dur > 0 ? format::formatDuration(_media.dur) : QString();
}

QRectF VoiceTile::rateChipRect() const
{
    // The empty rectangle means "no chip" to painting and to hit testing alike, so both follow
    // this one test.
    if (!isCurrent())
        return {};
    // The chip follows the time text, so it shifts when the text changes width, and a click is
    // tested against the place it has at that moment.
    const qreal x = kButton + kGap + QFontMetricsF(timeFont()).horizontalAdvance(timeText()) + kChipGap;
    const QFontMetricsF fm(chipFont());
    const qreal w = fm.horizontalAdvance(media_tiles::rateText(_player->rate())) + 2 * kChipPadX;
    const qreal h = theme::lineHeight(chipFont(), 1.2) + 2 * kChipPadY;
    const qreal lineTop = waveform::kHeight + kTimeGap;
    return QRectF(x, lineTop + (timeLine() - h) / 2, w, h);
}

void VoiceTile::refresh()
{
    // An upload is a message still sending that has neither a server id nor a file id; once any of
    // the three changes, the ring goes unless a download is running.
    const bool uploading = _message->id == 0 && _media.fileId.isEmpty() && _message->state == SendState::sending;
    const auto colors = media_tiles::voiceColors(QColors::of(this), _out);
    _wave->set(_samples, isCurrent() ? _player->fraction() : 0, colors.rest, colors.played);
    const bool wantRing = uploading || _loading;
    if (_ring && !wantRing) {
        delete _ring;
        _ring = nullptr;
    }
    if (wantRing) {
        std::optional<double> value;
        std::function<void()> cancel;
        if (uploading) {
            value = _message->uploadProgress;
            cancel = _onCancelUpload;
        } else {
            // A download reports no progress here, so `value` stays empty. The service and the id
            // are copied into the action, which therefore does not read the tile's media later.
            FileAccess *files = _services.files;
            const QString id = _media.fileId;
            cancel = [files, id] {
                if (files)
                    files->cancel(id);
            };
        }
        // The ring is built anew at each refresh, since its progress and its cancel action are
        // handed over at construction.
        delete _ring;
        _ring = new ProgressCircle(value, cancel, kButton, false, this);
        _ring->move(0, int(buttonRect().top()));
        _ring->show();
    }
    update();
}

QSize VoiceTile::sizeHint() const
{
    const QSizeF s = media_tiles::voiceTileSize();
    // The height is rounded up so that a fractional line height does not cut off the bottom of the
    // time line.
    return QSize(int(s.width()), int(std::ceil(s.height())));
}

void VoiceTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto colors = media_tiles::voiceColors(QColors::of(this), _out);
    // The palette is read at paint time: after a theme switch the wave takes the new
    // colours with the tile's repaint.
    _wave->set(_samples, isCurrent() ? _player->fraction() : 0, colors.rest, colors.played);
    // The ring is a child widget standing in the button's place, so the button is left out while
    // it exists.
    if (!_ring) {
        const QRectF b = buttonRect();
        p.setPen(Qt::NoPen);
        p.setBrush(colors.button);
        p.drawEllipse(b);
        const bool playing = isCurrent() && _player->playing();
        icons::paint(p, b, playing ? u"pause" : u"play_arrow", colors.buttonIcon, kIcon);
    }
    const qreal x = kButton + kGap;
    const qreal lineTop = waveform::kHeight + kTimeGap;
    p.setFont(timeFont());
    p.setPen(colors.meta);
    p.drawText(QRectF(x, lineTop, width() - x, timeLine()), Qt::AlignLeft | Qt::AlignVCenter, timeText());
    const QRectF chip = rateChipRect();
    if (!chip.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(colors.rest);
        p.drawRoundedRect(chip, kChipRadius, kChipRadius);
        p.setFont(chipFont());
        p.setPen(colors.played);
        p.drawText(chip, Qt::AlignCenter, media_tiles::rateText(_player->rate()));
    }
}

void VoiceTile::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    // While the ring is up the button takes no click, so a second click cannot start another
    // download.
    if (!_ring && buttonRect().contains(e->position())) {
        e->accept();
        common::Request(this).start(toggle());
        return;
    }
    // For a note that is not loaded the rectangle is empty and contains no point, so the click
    // goes on to the base class.
    if (rateChipRect().contains(e->position())) {
        e->accept();
        _player->cycleRate();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

QCoro::Task<> VoiceTile::toggle()
{
    const QString key = media_tiles::voiceKey(*_message, _media);
    if (isCurrent()) {
        // The loaded note is only paused or resumed, so the player does not look at the path.
        _player->toggle(key, {});
        co_return;
    }
    QString path = media_tiles::existingLocalFile(_media);
    if (path.isEmpty()) {
        // Without a file id or a file service there is nothing to fetch, and the click ends here.
        if (_media.fileId.isEmpty() || !_services.files)
            co_return;
        // A download, not a server action: called off through the ring, it fails aloud.
        QPointer<VoiceTile> self(this);
        _loading = true;
        refresh();
        const QString name = _media.name.isEmpty() ? QStringLiteral("voice.m4a") : _media.name;
        FileAccess *files = _services.files;
        bool failed = false;
        try {
            path = co_await files->fetch(_media.fileId, name);
        } catch (...) {
            // Only noted here, so that success and failure both pass through the clean-up of
            // _loading and the ring below.
            failed = true;
        }
        // The tile may be destroyed while the download runs. Between the wait and this check only
        // locals are touched; members may be used again after it.
        if (!self)
            co_return;
        _loading = false;
        refresh();
        if (failed) {
            // A tile that is hidden by now fails without a message.
            if (isVisible())
                common::toast(this,
                              format::tr(QStringLiteral("Не удалось загрузить запись"),
                                         QStringLiteral("Could not load the recording")));
            co_return;
        }
    }
    // The key was taken before the wait, so the file plays under the note that was clicked even if
    // setMedia() has since brought another.
    _player->toggle(key, path);
}
