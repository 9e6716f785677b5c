/*
 * Shows prepared attachments in a dialog and gives back what the user decided to send.
 * showSendPreview() opens a SendPreview in a dialog route and waits for the route to close; send()
 * closes it with a SendResult, while a close without one yields nothing. Inside the dialog _items
 * and _asFiles are the whole state behind the content area: removeAt() and setAsFiles() change
 * them and rebuildContent() builds the single or list form anew. Picture thumbnails fill in later,
 * once decodePreview() has read the file on a worker thread.
 */
#include "send_preview.h"

#include "core/app.h"
#include "core/format.h"
#include "core/message_kinds.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/filled_button.h"

#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace attach {

namespace {

constexpr int kPadding = 24;
// The single picture is at most 392 px wide (440 less two paddings), so 1000 pixels stay sharp up
// to a screen scale of about 2.5.
constexpr int kSingleDecodeWidth = 1000;
constexpr int kListDecodeWidth = 150;
constexpr int kListThumb = 48;
constexpr int kCaptionMaxLines = 4;

// A picture or an icon in a rounded box; the picture is decoded off the UI thread and
// drawn to cover the box.
class Thumb : public QWidget {
public:
    enum class Look { Picture, Video, Icon };

    // The item is copied, so a thumb waiting for deletion can still paint after its entry has left
    // the dialog's list.
    Thumb(const PreparedMedia &item, Look look, int radius, int decodeWidth, QWidget *parent = nullptr)
        : QWidget(parent), _item(item), _look(look), _radius(radius)
    {
        // Only this look reads the file; the other two paint from the item's name, kind, size and
        // duration.
        if (look == Look::Picture) {
            common::Request(this).quiet().start(decodePreview(item.media.localPath, decodeWidth),
                                                [this](QImage &image) {
                                                    _image = std::move(image);
                                                    update();
                                                });
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColors &c = QColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), _radius, _radius);
        p.setClipPath(clip);
        const QRectF r(rect());
        if (_look == Look::Picture) {
            p.fillRect(r, c.raised);
            // Until the decoding ends, and for good when the file cannot be read, the plain raised
            // box stands in for the picture.
            if (!_image.isNull()) {
                // A 150 by 75 picture in a 48 px square grows to 96 by 48 and is centred, so the
                // clip cuts 24 px off each side.
                const QSizeF s = QSizeF(_image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
                p.drawImage(
                        QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()),
                        _image);
            }
            return;
        }
        if (_look == Look::Icon) {
            p.fillRect(r, c.accentSoft);
            icons::paint(p, r, message_kinds::facts(_item.media.kind).icon, c.accent, r.width() / 2);
            return;
        }
        // A video in the single form: film icon, name and its duration and size.
        p.fillRect(r, c.raised);
        icons::paint(p, QRectF(r.center().x() - 22, r.center().y() - 44, 44, 44), QStringLiteral("movie"),
                     c.textSecondary, 44);
        QStringList line;
        // A duration of 0 is left out, and the line then holds the size alone.
        if (_item.media.dur > 0)
            line.append(format::formatDuration(_item.media.dur));
        line.append(format::formatSize(_item.media.size));
        const QFont nameFont = theme::font(14.5);
        const QFont metaFont = theme::font(13);
        const QFontMetricsF nm(nameFont);
        p.setFont(nameFont);
        p.setPen(c.text);
        // Elided in the middle, which keeps the start of the name and its extension readable.
        p.drawText(QRectF(16, r.center().y() + 8, r.width() - 32, nm.height()), Qt::AlignHCenter,
                   nm.elidedText(_item.media.name, Qt::ElideMiddle, r.width() - 32));
        p.setFont(metaFont);
        p.setPen(c.textSecondary);
        p.drawText(QRectF(16, r.center().y() + 10 + nm.height(), r.width() - 32, 20), Qt::AlignHCenter,
                   line.join(QStringLiteral(" · ")));
    }

private:
    PreparedMedia _item;
    Look _look;
    int _radius;
    QImage _image;
};

// The single form keeps the picture's shape within 0.6..2.2 (1.4 when unmeasured).
double aspectOf(const OutgoingMedia &m)
{
    // A 4000 by 1000 picture has the ratio 4 and is held at 2.2; Thumb then covers the box and
    // crops the sides. The casts keep the division from being cut to a whole number.
    if (m.w >= 1 && m.h >= 1)
        return std::clamp(double(m.w) / double(m.h), 0.6, 2.2);
    return 1.4;
}

class SingleBox : public QWidget {
public:
    SingleBox(QWidget *thumb, double aspect, QWidget *parent) : QWidget(parent), _thumb(thumb), _aspect(aspect)
    {
        // The thumb is made without a parent; from here the box owns and deletes it.
        thumb->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return std::min(SendPreview::kMaxContentHeight, int(w / _aspect)); }
    QSize sizeHint() const override { return {392, heightForWidth(392)}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int h = std::min(height(), heightForWidth(width()));
        // The width is worked back from the capped height: 340 at ratio 0.6 gives 204, centred
        // with 94 px on each side of 392.
        const int w = std::min(width(), int(h * _aspect));
        _thumb->setGeometry((width() - w) / 2, 0, w, h);
    }

private:
    QWidget *_thumb;
    double _aspect;
};

} // namespace

QCoro::Task<QImage> decodePreview(QString path, int width)
{
    // Path and width are captured by value because the job runs on a pool thread and must not
    // reach into the coroutine's frame.
    QFuture<QImage> job = QtConcurrent::run([path, width] {
        QImageReader reader(path);
        // read() applies the orientation, but size() and setScaledSize() still speak of the
        // picture as stored.
        reader.setAutoTransform(true);
        QSize size = reader.size();
        // The stored size is before the orientation is applied; a quarter turn swaps it.
        if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            size.transpose();
        // Narrower pictures are not enlarged, and one whose size the reader cannot tell is decoded
        // in full.
        if (size.isValid() && size.width() > width)
            reader.setScaledSize(
                    reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)
                            ? QSize(std::max(1, int(qint64(size.height()) * width / size.width())), width)
                            : QSize(width, std::max(1, int(qint64(size.height()) * width / size.width()))));
        QImage image = reader.read();
        return image;
    });
    QImage image = co_await job;
    co_return image;
}

// Builds the fixed frame once: title, content area, checkbox row, caption and buttons.
// rebuildContent() comes last because it touches the title, the content layout, the checkbox row
// and the send button, which must all exist by then.
SendPreview::SendPreview(QList<PreparedMedia> items, QString title, QWidget *parent)
    : QWidget(parent), _items(std::move(items)), _chatTitle(std::move(title))
{
    setObjectName(QStringLiteral("qvSendPreview"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(kPadding, kPadding, kPadding, 12);
    col->setSpacing(0);

    _title = new common::Label(QString(), theme::font(18.5, 600), [](const QColors &c) { return c.text; });
    _title->setObjectName(QStringLiteral("qvSendPreviewTitle"));
    col->addWidget(_title);
    if (!_chatTitle.isEmpty()) {
        auto *sub = new common::Label(_chatTitle, theme::font(14), [](const QColors &c) { return c.textSecondary; });
        sub->setObjectName(QStringLiteral("qvSendPreviewChat"));
        col->addSpacing(2);
        col->addWidget(sub);
    }
    col->addSpacing(14);

    _content = new QWidget(this);
    _contentLayout = new QVBoxLayout(_content);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_content);

    // The checkbox sits in a row of its own so that hiding the row also takes away the 10 px gap
    // above it.
    _boxRow = new QWidget(this);
    auto *boxLayout = new QHBoxLayout(_boxRow);
    boxLayout->setContentsMargins(0, 10, 0, 0);
    _box = new QCheckBox(
            format::tr(QStringLiteral("Без сжатия — как файл"), QStringLiteral("Without compression — as a file")),
            _boxRow);
    _box->setObjectName(QStringLiteral("qvSendPreviewAsFiles"));
    _box->setFont(theme::font(15));
    boxLayout->addWidget(_box);
    connect(_box, &QCheckBox::toggled, this, &SendPreview::setAsFiles);
    col->addWidget(_boxRow);

    _caption = new QPlainTextEdit(this);
    _caption->setObjectName(QStringLiteral("qvSendPreviewCaption"));
    _caption->setPlaceholderText(format::tr(QStringLiteral("Подпись"), QStringLiteral("Caption")));
    _caption->setFont(theme::font(16));
    // Tab moves on to the next control instead of putting a tab character into the caption.
    _caption->setTabChangesFocus(true);
    _caption->document()->setDocumentMargin(0);
    _caption->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _caption->installEventFilter(this);
    auto fitCaption = [this] {
        int lines = 0;
        // Counts wrapped lines, not paragraphs; a block that has not been laid out yet counts as
        // one.
        for (QTextBlock b = _caption->document()->begin(); b.isValid(); b = b.next())
            lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
        // Looks at the count before it is clamped: six lines turn the scroll bar on while the
        // height stays at four.
        _caption->setVerticalScrollBarPolicy(lines > kCaptionMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        lines = std::clamp(lines, 1, kCaptionMaxLines);
        _caption->setFixedHeight(int(lines * QFontMetricsF(_caption->font()).lineSpacing())
                                 + 30); // the field's padding
    };
    connect(_caption, &QPlainTextEdit::textChanged, this, fitCaption);
    // textChanged has not fired yet, so the empty field needs this call to get its one-line
    // height.
    fitCaption();
    col->addSpacing(12);
    col->addWidget(_caption);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 14, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new common::TextButton(format::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")),
                                          common::TextButton::Role::Secondary);
    cancel->setObjectName(QStringLiteral("qvSendPreviewCancel"));
    // Closes without a result, which showSendPreview() turns into nothing.
    connect(cancel, &QAbstractButton::clicked, this, [this] { common::closeRoute(this); });
    _sendButton = new common::FilledButton(format::tr(QStringLiteral("Отправить"), QStringLiteral("Send")));
    _sendButton->setObjectName(QStringLiteral("qvSendPreviewSend"));
    _sendButton->setMinimumSize(110, 44);
    connect(_sendButton, &QAbstractButton::clicked, this, &SendPreview::send);
    buttons->addWidget(cancel);
    buttons->addWidget(_sendButton);
    col->addLayout(buttons);

    rebuildContent();
}

QString SendPreview::titleText() const { return previewTitle(_items, _asFiles); }

QSize SendPreview::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

int SendPreview::heightForWidth(int w) const
{
    // Only the single form depends on the width; the list form has a fixed height.
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : layout()->totalSizeHint().height();
}

void SendPreview::showEvent(QShowEvent *) { _caption->setFocus(Qt::OtherFocusReason); }

bool SendPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the caption submits it; Shift+Enter makes a new line.
    if (watched == _caption && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Key_Enter is the one on the numeric keypad. Returning true below keeps the editor from
        // adding a line break as well.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SendPreview::send()
{
    // Enter in the caption gets here without passing the button, so its disabled state alone would
    // not stop an empty send.
    if (_items.isEmpty())
        return;
    SendResult result{_items, _caption->toPlainText(), _asFiles};
    common::closeRoute(this, result);
}

void SendPreview::removeAt(int index)
{
    // The last item cannot be removed; the way to send nothing is to close the dialog.
    if (index < 0 || index >= _items.size() || _items.size() <= 1)
        return;
    _items.removeAt(index);
    // The remove buttons hold the index they were built with, so the rows must be made again after
    // every removal.
    rebuildContent();
}

void SendPreview::setAsFiles(bool on)
{
    if (on == _asFiles)
        return;
    // Stored before the checkbox is touched: setChecked() fires toggled, which calls this method
    // again, and the equality test above ends that second call.
    _asFiles = on;
    if (_box->isChecked() != on)
        _box->setChecked(on);
    rebuildContent();
}

// Throws the old form away and builds one from _items and _asFiles. Call it after each change to
// either, or the title, the rows and the send button fall out of step.
void SendPreview::rebuildContent()
{
    _title->setText(titleText());
    while (QLayoutItem *item = _contentLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        // takeAt() hands over the layout item, which is separate from its widget and has to be
        // freed as well.
        delete item;
    }
    _contentLayout->addWidget(singleForm(_items, _asFiles) ? single() : list());
    _boxRow->setVisible(hasVisual(_items));
    _sendButton->setEnabled(!_items.isEmpty());
    updateGeometry();
    // The dialog may have changed height. While the constructor runs for showSendPreview() there
    // is no parent yet, the cast gives null and nothing is laid out.
    if (auto *route = qobject_cast<common::Route *>(parentWidget()))
        route->relayout();
}

// Takes the first item, so the list must not be empty. The box is returned without a parent and
// gets one when the layout adds it.
QWidget *SendPreview::single()
{
    const PreparedMedia &item = _items.first();
    const bool video = item.media.kind == MediaKind::video;
    auto *thumb = new Thumb(item, video ? Thumb::Look::Video : Thumb::Look::Picture, 14, kSingleDecodeWidth);
    thumb->setObjectName(QStringLiteral("qvSendPreviewSingle"));
    return new SingleBox(thumb, aspectOf(item.media), nullptr);
}

QWidget *SendPreview::list()
{
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("qvSendPreviewList"));
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(8);
    for (int i = 0; i < _items.size(); ++i) {
        const PreparedMedia &item = _items[i];
        auto *row = new QWidget(rows);
        row->setObjectName(QStringLiteral("qvSendPreviewRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        // A photo keeps its picture even when sent as a file, while a GIF sent as a file shows the
        // icon of its kind. Videos get the icon in this form.
        const bool picture = item.media.kind == MediaKind::photo || (item.media.kind == MediaKind::gif && !_asFiles);
        auto *thumb = new Thumb(item, picture ? Thumb::Look::Picture : Thumb::Look::Icon, 10, kListDecodeWidth);
        thumb->setFixedSize(kListThumb, kListThumb);
        h->addWidget(thumb);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new common::Label(QString(), theme::font(15), [](const QColors &c) { return c.text; });
        name->setText(QFontMetrics(name->font()).elidedText(item.media.name, Qt::ElideMiddle, 260));
        // The label is cut at 260 px, so the tooltip carries the whole name.
        name->setToolTip(item.media.name);
        auto *size = new common::Label(format::formatSize(item.media.size), theme::font(13),
                                       [](const QColors &c) { return c.textSecondary; });
        texts->addWidget(name);
        texts->addWidget(size);
        h->addLayout(texts, 1);
        // Matches the test in removeAt(), so no button appears where it would do nothing.
        if (_items.size() > 1) {
            auto *remove = new common::IconButton(QStringLiteral("close"),
                                                  format::tr(QStringLiteral("Убрать"), QStringLiteral("Remove")));
            remove->setObjectName(QStringLiteral("qvSendPreviewRemove"));
            connect(remove, &QAbstractButton::clicked, this, [this, i] { removeAt(i); });
            h->addWidget(remove);
        }
        rowsLayout->addWidget(row);
    }
    // Has to agree with kListThumb, which sets how tall a row is.
    const int rowHeight = 48;
    const int full = int(_items.size()) * rowHeight + (int(_items.size()) - 1) * 8;
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(rows);
    // Six rows need 6 · 48 + 5 · 8 = 328 and fit whole; seven need 384 and scroll within 340.
    scroll->setFixedHeight(std::min(kMaxContentHeight, full));
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which switches the fill on; without it the rows would hide the
    // dialog's background.
    rows->setAutoFillBackground(false);
    return scroll;
}

QCoro::Task<std::optional<SendResult>> showSendPreview(QWidget *context, QList<PreparedMedia> items, QString title)
{
    // Shared between the dialog's callback and the awaiter below, so the result can be handed over
    // whichever way the dialog closes.
    auto state = std::make_shared<common::detail::AnyState>();
    auto done = common::detail::callbackFor(state);
    auto *route = new common::DialogRoute(new SendPreview(std::move(items), std::move(title)), SendPreview::kMaxWidth);
    common::showModal(context, route, [done](std::any v) { done(std::move(v)); });
    common::detail::AnyAwaiter delivered{state};
    std::any v = co_await delivered;
    // The pointer form of any_cast gives null for an empty value or another type instead of
    // throwing, so a close without a result falls through to nullopt.
    if (const SendResult *r = std::any_cast<SendResult>(&v))
        co_return *r;
    co_return std::nullopt;
}

} // namespace attach
