#pragma once
// The row that takes the place of the composer's input row while a voice note records:
// discard, a blinking dot, the recorded time, the live level bars and send. It draws the
// VoiceRecording it is given and forwards the two buttons to it.

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QVariantAnimation;
class VoiceRecording;

namespace voice_recording {

inline constexpr int kButtonSide = 46;
inline constexpr int kIconSize = 24;
inline constexpr int kAreaHeight = 46;
inline constexpr int kAreaPadding = 14;
inline constexpr int kDiscardGap = 8;
inline constexpr int kSendGap = 7;
inline constexpr int kDotSize = 9;
inline constexpr int kDotGap = 9;
inline constexpr int kBarsGap = 12;
inline constexpr qreal kTimeSize = 15.5;
inline constexpr qreal kBarWidth = 3;
inline constexpr qreal kBarMargin = 1; // on either side
inline constexpr qreal kBarRadius = 2;
inline constexpr int kBlinkMs = 700;
inline constexpr qreal kBlinkLow = 0.25;

// A round button filled with a palette colour, the icon centred.
class CircleButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { Discard, Send };
    CircleButton(Look look, const QString &tooltip, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {kButtonSide, kButtonSide}; }
    Look look() const { return _look; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Look _look;
};

// Fades its content (the red dot) between kBlinkLow and full opacity, kBlinkMs each way.
class Blink : public QWidget {
    Q_OBJECT
public:
    explicit Blink(QWidget *parent = nullptr);
    qreal opacity() const { return _opacity; }
    bool running() const;
    QSize sizeHint() const override { return {kDotSize, kDotSize}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVariantAnimation *_a;
    qreal _opacity = 1;
};

// The bars of the newest levels, right-aligned in the widget.
class LevelBars : public QWidget {
    Q_OBJECT
public:
    explicit LevelBars(QWidget *parent = nullptr);
    void setLevels(QList<double> levels);
    // The bars as drawn, oldest first.
    QList<QRectF> barRects() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 26}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QList<double> _levels;
};

} // namespace voice_recording

class VoiceRecordingRow : public QWidget {
    Q_OBJECT
public:
    explicit VoiceRecordingRow(VoiceRecording *recording, QWidget *parent = nullptr);

    QString timeText() const;
    voice_recording::LevelBars *bars() const { return _bars; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();
    QRect areaRect() const;

    QPointer<VoiceRecording> _recording;
    voice_recording::CircleButton *_discard;
    voice_recording::CircleButton *_send;
    voice_recording::Blink *_blink;
    QLabel *_time;
    voice_recording::LevelBars *_bars;
};
