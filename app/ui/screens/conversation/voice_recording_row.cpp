/*
 * Draws the row for a voice note being recorded: discard and send buttons, a blinking dot, the
 * elapsed time and level bars. VoiceRecording holds the state: when it emits changed, refresh
 * reads the time and levels again and passes them to the child widgets. Button clicks go the other
 * way, starting cancelRecording or finishRecording. The layout places the children while the row
 * itself paints the rounded background behind them, so both rely on the same spacing constants.
 */
#include "ui/screens/conversation/voice_recording_row.h"

#include "core/app.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/screens/conversation/voice_recording.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/request.h"
#include "ui/widgets/timings.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace voice_recording {

CircleButton::CircleButton(Look look, const QString &tooltip, QWidget *parent) : QAbstractButton(parent), _look(look)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kButtonSide, kButtonSide);
    setFocusPolicy(Qt::TabFocus);
}

void CircleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    const bool send = _look == Look::Send;
    QColor fill = send ? c.accent : c.inputFill;
    if (isDown())
        fill = fill.darker(110);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()));
    if (common::keyboardFocused(this)) {
        p.setPen(QPen(c.accent, 2));
        p.setBrush(Qt::NoBrush);
        // Moving the ring in by 1 px keeps its 2 px stroke inside the widget, where it would
        // otherwise be clipped.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    icons::paint(p, QRectF(rect()), send ? u"arrow_upward" : u"delete", send ? c.onAccent : c.danger, kIconSize);
}

// A dot that fades between kBlinkLow and full opacity. With animations disabled the fade is not
// started and the dot keeps its initial opacity.
Blink::Blink(QWidget *parent) : QWidget(parent), _a(new QVariantAnimation(this))
{
    setFixedSize(kDotSize, kDotSize);
    _a->setStartValue(kBlinkLow);
    _a->setEndValue(1.0);
    _a->setDuration(kBlinkMs);
    connect(_a, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _opacity = v.toReal();
        update();
    });
    // Forward, then backward, for as long as the view lives.
    connect(_a, &QVariantAnimation::finished, this, [this] {
        // Turning round before the restart makes the fade continue from where it ended instead of
        // jumping back to kBlinkLow.
        _a->setDirection(_a->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                        : QAbstractAnimation::Forward);
        _a->start();
    });
    if (common::animationsEnabled()) {
        _opacity = kBlinkLow;
        _a->start();
    }
}

bool Blink::running() const { return _a->state() == QAbstractAnimation::Running; }

void Blink::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(QColors::of(this).danger);
    p.drawEllipse(QRectF(rect()));
}

LevelBars::LevelBars(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(26);
}

// Only the tail that can be drawn is kept, so the cost of a repaint stays bounded however long the
// recording runs.
void LevelBars::setLevels(QList<double> levels)
{
    _levels = shownLevels(levels);
    update();
}

QSize LevelBars::sizeHint() const { return QSize(int(kShownBars * (kBarWidth + 2 * kBarMargin)), 26); }

QList<QRectF> LevelBars::barRects() const
{
    QList<QRectF> out;
    const qreal step = kBarWidth + 2 * kBarMargin;
    // The start is counted back from the right edge, so the newest bar stays at the right and a
    // short list leaves its gap on the left. When the bars need more than the width, x starts
    // negative: 40 levels at a step of, say, 5 in 150 px would begin at -50.
    qreal x = width() - step * _levels.size();
    for (double level : _levels) {
        const qreal h = barHeight(level);
        out.append(QRectF(x + kBarMargin, (height() - h) / 2, kBarWidth, h));
        x += step;
    }
    return out;
}

void LevelBars::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColors::of(this).accent);
    for (const QRectF &bar : barRects()) {
        // Bars wholly left of the widget are skipped; one cut by the edge is still drawn in part.
        if (bar.right() > 0)
            p.drawRoundedRect(bar, kBarRadius, kBarRadius);
    }
}

} // namespace voice_recording

using namespace voice_recording;

VoiceRecordingRow::VoiceRecordingRow(VoiceRecording *recording, QWidget *parent)
    : QWidget(parent), _recording(recording)
{
    setObjectName(QStringLiteral("voiceRecordingRow"));
    _discard = new CircleButton(CircleButton::Look::Discard, discardText(), this);
    _discard->setObjectName(QStringLiteral("voiceDiscard"));
    _send = new CircleButton(CircleButton::Look::Send, sendText(), this);
    _send->setObjectName(QStringLiteral("voiceSend"));
    _blink = new Blink(this);
    _blink->setObjectName(QStringLiteral("voiceBlink"));
    _time = new common::Label(
            QString(), theme::font(kTimeSize), [](const QColors &c) { return c.text; }, this);
    _time->setObjectName(QStringLiteral("voiceTime"));
    _bars = new LevelBars(this);
    _bars->setObjectName(QStringLiteral("voiceLevels"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_discard);
    // The first gap lies outside the painted area and the padding inside it; areaRect uses the
    // same kDiscardGap, so the two must change together.
    row->addSpacing(kDiscardGap + kAreaPadding);
    row->addWidget(_blink);
    row->addSpacing(kDotGap);
    row->addWidget(_time);
    row->addSpacing(kBarsGap);
    row->addWidget(_bars, 1);
    row->addSpacing(kAreaPadding + kSendGap);
    row->addWidget(_send);
    setFixedHeight(kAreaHeight);

    connect(_discard, &QAbstractButton::clicked, this, [this] {
        if (_recording)
            common::Request(this).start(_recording->cancelRecording());
    });
    connect(_send, &QAbstractButton::clicked, this, [this] {
        if (_recording)
            common::Request(this).start(_recording->finishRecording());
    });
    if (_recording)
        connect(_recording, &VoiceRecording::changed, this, &VoiceRecordingRow::refresh);
    // Fills the row at once, since a recording already running signals only at its next change.
    refresh();
}

QString VoiceRecordingRow::timeText() const { return _time->text(); }

QSize VoiceRecordingRow::sizeHint() const { return QSize(QWidget::sizeHint().width(), kAreaHeight); }

QRect VoiceRecordingRow::areaRect() const
{
    const int left = kButtonSide + kDiscardGap;
    const int right = width() - kButtonSide - kSendGap;
    // The clamp to 0 keeps a row narrower than its buttons and gaps from giving a negative width.
    return QRect(left, 0, std::max(0, right - left), kAreaHeight);
}

void VoiceRecordingRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColors::of(this).inputFill);
    p.drawRoundedRect(QRectF(areaRect()), kAreaHeight / 2.0, kAreaHeight / 2.0);
}

// Runs for both ticks and level readings. Without a recording it falls back to zero time and no
// bars.
void VoiceRecordingRow::refresh()
{
    const int ms = _recording ? _recording->elapsedMs() : 0;
    _time->setText(format::formatDuration(ms / 1000.0));
    _bars->setLevels(_recording ? _recording->levels() : QList<double>{});
}
