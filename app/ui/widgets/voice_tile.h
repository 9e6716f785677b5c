#pragma once
// The row of a voice note: play button (or a transfer ring), the seekable wave, the time
// and, on the loaded note, the rate chip. The shared VoicePlayer holds what plays, so
// every row of one note shows the same state.

#include "core/models.h"
#include "ui/theme.h"
#include "ui/ui_context.h"
#include "ui/widgets/file_access.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

class ProgressCircle;
class VoicePlayer;
class Waveform;

namespace media_tiles {

inline constexpr int kVoiceRowWidth = 230;

struct VoiceColors {
    QColor button, buttonIcon, played, rest, meta;
};
VoiceColors voiceColors(const QColors &c, bool out);
// The row's size: the fixed width and the button or the wave with the time under it.
QSizeF voiceTileSize();
// The note's name towards the player: its server file id, else the message's client id.
QString voiceKey(const Message &message, const Media &media);
// "1.5×", "1×", "2×".
QString rateText(double rate);

} // namespace media_tiles

class VoiceTile : public QWidget {
    Q_OBJECT
public:
    VoiceTile(UiContext ui, MessagePtr message, Media media, bool out, qreal trailingGap,
              media_tiles::FileServices services, VoicePlayer *player = nullptr,
              std::function<void()> onCancelUpload = {}, QWidget *parent = nullptr);
    void setMedia(Media media);
    // The same note of a message object that replaced the old one (a reaction, an edit):
    // the tile stays, with its loading and playing state.
    void setMedia(MessagePtr message, Media media);
    const MessagePtr &message() const { return _message; }
    const QList<int> &samples() const { return _samples; }
    bool loading() const { return _loading; }
    bool isCurrent() const;
    QString timeText() const;
    QRectF rateChipRect() const; // empty when the chip is not shown
    ProgressCircle *ring() const { return _ring; }
    Waveform *wave() const { return _wave; }
    QRectF buttonRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void refresh();
    QCoro::Task<> toggle();

    UiContext _ui;
    MessagePtr _message;
    Media _media;
    bool _out;
    qreal _gap;
    media_tiles::FileServices _services;
    VoicePlayer *_player;
    std::function<void()> _onCancelUpload;
    bool _defaultCancel = false;
    QList<int> _samples;
    bool _loading = false;
    ProgressCircle *_ring = nullptr;
    Waveform *_wave = nullptr;
};
