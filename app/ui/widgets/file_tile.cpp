/*
 * Shows one file attachment as a row: a round button or progress ring, the file name and a line
 * with size and extension. refresh is the centre: it works out the state from the message, the
 * disk, the cache and any running transfer, and creates or removes the ring to match. Painting and
 * mouse handling then go by whether a ring exists. Size hints and painting use the same fonts,
 * gaps and line limits, so these have to change together.
 */
#include "file_tile.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/request.h"
#include "ui/widgets/text_block.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kButton = 44;
constexpr qreal kIcon = 24, kGap = 10, kPadV = 2, kNameSize = 15, kMetaSize = 12.5, kNameMetaGap = 2;
constexpr double kDarkOutButton = 0.18;
constexpr qreal kPressRadius = 12;

QFont nameFont() { return theme::font(kNameSize, 500); }
QFont metaFont() { return theme::font(kMetaSize); }
} // namespace

namespace media_tiles {

// The MIME type wins over the extension, so "clip.zip" sent as video/mp4 gets "movie". Otherwise
// the last extension decides: "a.tar.gz" gives "gz" and "folder_zip", and a name without a dot
// falls through to the generic icon.
QString _fileIcon(const Media &media)
{
    if (media.mime.startsWith(u"image/"))
        return QStringLiteral("image");
    if (media.mime.startsWith(u"video/"))
        return QStringLiteral("movie");
    if (media.mime.startsWith(u"audio/"))
        return QStringLiteral("music_note");
    const qsizetype dot = media.name.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? media.name.mid(dot + 1).toLower() : QString();
    const auto in = [&](std::initializer_list<const char *> list) {
        for (const char *e : list)
            if (ext == QLatin1String(e))
                return true;
        return false;
    };
    if (ext == u"pdf")
        return QStringLiteral("picture_as_pdf");
    if (in({"zip", "rar", "7z", "gz", "tar"}))
        return QStringLiteral("folder_zip");
    if (in({"doc", "docx", "txt", "rtf", "odt", "md"}))
        return QStringLiteral("description");
    if (in({"xls", "xlsx", "csv", "ods"}))
        return QStringLiteral("table_chart");
    if (in({"ppt", "pptx"}))
        return QStringLiteral("slideshow");
    if (in({"apk", "exe", "msi"}))
        return QStringLiteral("apps");
    return QStringLiteral("insert_drive_file");
}

qreal fileTileHeight(const Media &media, qreal width)
{
    // At width 300 the text gets 300 - 44 - 10 = 246. The floor of 1 keeps the measuring width
    // positive in a very narrow row.
    const qreal textW = std::max<qreal>(1, width - kButton - kGap);
    const QSizeF name = shared::measureText({fileName(media), nameFont(), 1.25, 2}, textW);
    const qreal meta = theme::lineHeight(metaFont(), 1.25);
    // The button sets the minimum height. A name 38 high over a size line of 16 needs 38 + 2 + 16
    // = 56, more than 44, and the padding makes it 60.
    return std::max<qreal>(kButton, name.height() + kNameMetaGap + meta) + 2 * kPadV;
}

qreal fileTileWidth(const Media &media, qreal trailingGap)
{
    // Measured as the tile lays them out: the font's advance can fall a pixel short of the
    // laid-out line, which would break the name at its last hyphen or dot.
    constexpr qreal unbounded = 1e6;
    const qreal nameW = shared::measureText({fileName(media), nameFont(), 1.25, 1}, unbounded).width();
    // The trailing gap widens only the second line, so it costs nothing while the name is longer:
    // a name of 200 against 120 + 60 gives 44 + 10 + 200 = 254.
    const qreal metaW = shared::measureText({sizeLine(media), metaFont(), 1.25, 1}, unbounded).width() + trailingGap;
    // As wide as the name wants: the bubble's limit is the only cap.
    return kButton + kGap + std::max(nameW, metaW);
}

QString sizeLine(const Media &media)
{
    QString line = format::formatSize(media.size);
    const qsizetype dot = media.name.lastIndexOf(u'.');
    if (dot >= 0) {
        const QString ext = media.name.mid(dot + 1);
        // Longer endings are probably not worth a label: "report.pdf" adds "PDF", whereas
        // "notes.backup" has six letters after the dot and shows the size alone.
        if (!ext.isEmpty() && ext.size() <= 5)
            line += QStringLiteral(" · ") + ext.toUpper();
    }
    return line;
}

QString fileName(const Media &media)
{
    return media.name.isEmpty() ? format::tr(QStringLiteral("Файл"), QStringLiteral("File")) : media.name;
}

// The order of the tests decides. An upload needs an unsent message, no file id yet and a send in
// progress; a running download comes before a copy already there. An unsent file that is no longer
// being sent falls through and counts as present if it is still on disk.
FileState fileState(const Message &message, const Media &media, bool localExists, bool cached, bool transferRuns)
{
    if (message.id == 0 && media.fileId.isEmpty() && message.state == SendState::sending)
        return FileState::uploading;
    if (!media.fileId.isEmpty() && transferRuns)
        return FileState::downloading;
    if (localExists || (!media.fileId.isEmpty() && cached))
        return FileState::present;
    return FileState::absent;
}

RowColors fileColors(const QColors &c, bool out)
{
    if (!out)
        return {c.text, c.metaIn, c.accent, Qt::white};
    // In the dark theme the button of an outgoing row is a translucent white over the bubble, in
    // place of the accent colour.
    return {c.bubbleOutText, c.metaOut, c.dark ? theme::withOpacity(Qt::white, kDarkOutButton) : c.accentOut,
            Qt::white};
}

} // namespace media_tiles

FileTile::FileTile(UiContext ui, MessagePtr message, Media media, bool out, qreal trailingGap,
                   media_tiles::FileServices services, std::function<void()> onCancelUpload, QWidget *parent)
    : QWidget(parent),
      _ui(ui),
      _message(std::move(message)),
      _media(std::move(media)),
      _out(out),
      _gap(trailingGap),
      _services(std::move(services)),
      _onCancelUpload(std::move(onCancelUpload))
{
    // Remembered before the default is filled in, so that setMedia can tell a default callback,
    // bound to one message, from one the caller supplied.
    _defaultCancel = !_onCancelUpload;
    if (_defaultCancel)
        _onCancelUpload = media_tiles::cancelSendOf(_ui, _message);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The name can wrap to a second line, so the height depends on the width the layout grants.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (_services.files)
        connect(_services.files, &FileAccess::changed, this, &FileTile::refresh);
    media_tiles::onUploadSteps(_ui, _message, this, [this] { refresh(); });
    // Comes last because it reads the services and the cancel callback set up above.
    refresh();
}

void FileTile::setMedia(MessagePtr message, Media media)
{
    // A null message keeps the current one, while the media is replaced in either case. The
    // default cancel callback holds the old message and has to be rebuilt for the new one.
    if (message && message != _message) {
        _message = std::move(message);
        if (_defaultCancel)
            _onCancelUpload = media_tiles::cancelSendOf(_ui, _message);
    }
    _media = std::move(media);
    refresh();
}

void FileTile::refresh()
{
    const bool local = !media_tiles::existingLocalFile(_media).isEmpty();
    const bool cached = _services.files && !_media.fileId.isEmpty()
            && !_services.files->cached(_media.fileId, _media.name).isEmpty();
    TransferPtr transfer
            = _services.files && !_media.fileId.isEmpty() ? _services.files->transferOf(_media.fileId) : nullptr;
    const Message empty;
    _state = media_tiles::fileState(_message ? *_message : empty, _media, local, cached, bool(transfer));
    // refresh runs often, so the progress signal is connected only when the transfer object
    // changes; connecting each time would pile up duplicates. The old transfer is disconnected so
    // it cannot move the new ring.
    if (transfer != _transfer) {
        if (_transfer)
            disconnect(_transfer.get(), nullptr, this, nullptr);
        _transfer = transfer;
        if (_transfer) {
            connect(_transfer.get(), &Transfer::progressChanged, this, [this](double p) {
                // Looks up _ring at the time of the signal, since refresh replaces the ring while
                // the connection stays.
                if (_ring)
                    _ring->setValue(p);
            });
        }
    }
    delete _ring;
    // From here a ring exists only for an upload or a download; a null _ring is what paintEvent
    // and the mouse handlers take as "this row can be opened".
    _ring = nullptr;
    if (_state == media_tiles::FileState::uploading) {
        // An upload has no Transfer to listen to. The ring takes the message's progress as its
        // starting value, and each upload step calls refresh, which builds a new one.
        _ring = new ProgressCircle(_message->uploadProgress, _onCancelUpload, kButton, false, this);
    } else if (_state == media_tiles::FileState::downloading) {
        // fileState answers downloading only when a transfer was found, so _transfer is not null
        // here.
        const QString id = _media.fileId;
        FileAccess *files = _services.files;
        _ring = new ProgressCircle(
                _transfer->progress(),
                [files, id] {
                    if (files)
                        files->cancel(id);
                },
                kButton, false, this);
    }
    if (_ring) {
        // The ring takes the place where paintEvent would draw the round button.
        _ring->move(0, int(kPadV));
        // A child created after its parent is already on screen stays hidden until it is shown
        // explicitly.
        _ring->show();
        unsetCursor();
    } else {
        setCursor(Qt::PointingHandCursor);
    }
    update();
}

int FileTile::heightForWidth(int width) const { return int(std::ceil(media_tiles::fileTileHeight(_media, width))); }

QSize FileTile::sizeHint() const
{
    // Rounded up, because a width short by a fraction of a pixel could break the name onto a
    // second line. The height is then taken at this rounded width.
    const int w = int(std::ceil(media_tiles::fileTileWidth(_media, _gap)));
    return QSize(w, heightForWidth(w));
}

void FileTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto colors = media_tiles::fileColors(QColors::of(this), _out);
    if (_pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::withOpacity(colors.name, 0.08));
        p.drawRoundedRect(QRectF(rect()), kPressRadius, kPressRadius);
    }
    if (!_ring) {
        const QRectF button(0, kPadV, kButton, kButton);
        p.setPen(Qt::NoPen);
        p.setBrush(colors.button);
        p.drawEllipse(button);
        // A file at hand shows the icon of its type; otherwise the arrow tells that a click
        // downloads it first.
        const bool present = _state == media_tiles::FileState::present;
        icons::paint(p, button, present ? media_tiles::_fileIcon(_media) : QStringLiteral("arrow_downward"),
                     colors.buttonIcon, kIcon);
    }
    const qreal x = kButton + kGap;
    const qreal textW = std::max<qreal>(1, width() - x);
    const shared::TextBlock name{media_tiles::fileName(_media), nameFont(), 1.25, 2};
    const QSizeF nameSize = shared::measureText(name, textW);
    const qreal meta = theme::lineHeight(metaFont(), 1.25);
    // Centres the two lines on the button while they are lower than it: heights 19 and 16 leave
    // (44 - 19 - 2 - 16) / 2 = 3.5, so the text starts at 5.5. A name 38 high makes the difference
    // negative, and the clamp starts it at the padding, 2.
    const qreal top = kPadV + std::max<qreal>(0, (kButton - nameSize.height() - kNameMetaGap - meta) / 2);
    shared::drawText(p, QRectF(x, top, textW, nameSize.height()), name, colors.name);
    shared::drawText(p, QRectF(x, top + nameSize.height() + kNameMetaGap, textW, meta),
                     {media_tiles::sizeLine(_media), metaFont(), 1.25, 1}, colors.meta);
}

void FileTile::mousePressEvent(QMouseEvent *e)
{
    // Only a row that can open reacts; a running transfer leaves it to its ring.
    if (e->button() == Qt::LeftButton && !_ring) {
        _pressed = true;
        update();
    }
    // The base class ignores the press, so the parent widget gets to see it as well.
    QWidget::mousePressEvent(e);
}

void FileTile::mouseReleaseEvent(QMouseEvent *e)
{
    // Cleared before the button and ring are checked, so the highlight also goes away when a
    // transfer began during the press.
    _pressed = false;
    update();
    if (e->button() != Qt::LeftButton || _ring)
        return QWidget::mouseReleaseEvent(e);
    e->accept();
    // The task gets copies of the services and media and a QPointer to this tile, so later changes
    // by setMedia do not alter the file being opened.
    common::Request(this).start(media_tiles::openMediaFile(this, _services, _media));
}
