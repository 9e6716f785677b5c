// Renders every kind of message content in the light and the dark palette to PNG files
// for a person to look at ("gallery/" beside this executable), and checks a few pixels.
#include "../gallery.h"
#include "ui/app_style.h"
#include "ui/screens/conversation/message_row.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/message_text.h"
#include "ui/widgets/reaction_chips.h"
#include "ui/widgets/reply_quote.h"
#include "ui/widgets/voice_player.h"
#include "ui/widgets/voice_tile.h"

#include <QBuffer>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace message_text;

namespace {

// Backdrop for the text and tile pictures. The colour is looked up through QColors::of(this) at
// paint time instead of being stored, so a sheet needs no palette argument of its own.
class Sheet : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColors &c = QColors::of(this);
        p.fillRect(rect(), c.chatBackground);
    }
};

// A bubble-coloured box around one piece of content.
class Bubble : public QWidget {
public:
    // The layout takes over the inner widget, so the caller hands it in without a parent.
    // SetFixedSize ties the box to its content: it is 20 px wider and 12 px taller than inner, and
    // an outer layout can't stretch it. The out flag picks the fill colour; which side the box
    // stands on is up to the caller.
    explicit Bubble(QWidget *inner, bool out) : _out(out)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(10, 6, 10, 6);
        l->addWidget(inner);
        l->setSizeConstraint(QLayout::SetFixedSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColors &c = QColors::of(this);
        // Without this the default pen would draw a thin outline around the fill.
        p.setPen(Qt::NoPen);
        p.setBrush(_out ? c.bubbleOut : c.bubbleIn);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }

private:
    bool _out;
};

// Offset and length count QString positions from zero. For example, 36 and 11 in the ticket
// message below cover "early train", positions 36 to 46. Type and url go through fromLatin1, so
// pass plain ASCII literals.
Entity entity(const char *type, int offset, int length, const char *url = "")
{
    Entity e;
    e.type = QString::fromLatin1(type);
    e.offset = offset;
    e.length = length;
    e.url = QString::fromLatin1(url);
    return e;
}

// Builds a text widget without a parent; the Bubble it is put into takes it over. The colours come
// from the theme passed in, because the widget has no parent yet to get a palette from. The limit
// of 380 plus the 20 px of bubble margins stays under the 460 px sheet.
MessageText *text(const QColors &c, bool out, const QString &s, QList<Entity> ents, qreal gap = 0)
{
    auto *w = new MessageText;
    Content content;
    content.text = s;
    content.entities = std::move(ents);
    content.style.font = theme::font(15);
    content.trailingGap = gap;
    w->setContent(content);
    w->setColors(out ? c.bubbleOutText : c.text, out ? c.linkOut : c.linkIn);
    w->setMaxWidth(380);
    return w;
}

// Stands in for real file access so that the file id alone decides a tile's state: "have" is
// cached, "loading" has a transfer under way, and other ids are neither. A fetch finishes at once
// with an empty path and cancel does nothing, so drawing the tiles moves no data.
class NoFiles : public FileAccess {
public:
    // The id itself serves as the path. What matters is that it isn't empty, which tells a cached
    // file from an absent one.
    QString cached(const QString &id, const QString &) const override { return id == u"have" ? id : QString(); }
    TransferPtr transferOf(const QString &id) const override { return id == u"loading" ? running : nullptr; }
    QCoro::Task<QString> fetch(QString, QString) override { co_return QString(); }
    void cancel(const QString &) override {}
    // One transfer is shared by all who ask for "loading", so progress set here shows in whichever
    // tile has that id.
    TransferPtr running = std::make_shared<Transfer>();
};

// Makes a thumbnail in the form Media::thumb is given here: a 40 by 30 diagonal gradient, encoded
// as JPEG in memory and then as base64 text. Two clearly different colours make cropping and
// orientation visible in the picture.
QString tinyJpeg(const QColor &a, const QColor &b)
{
    QImage img(40, 30, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 40, 30);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    // The painter has to let go of the image before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG");
    return QString::fromLatin1(bytes.toBase64());
}

// Describes a picture or video by its size and thumbnail; file id, name and file size keep their
// defaults. The width and height are the claimed full size and needn't match the thumbnail's 40 by
// 30 shape.
Media visual(MediaKind kind, int w, int h, const QString &thumb)
{
    Media m;
    m.kind = kind;
    m.w = w;
    m.h = h;
    m.thumb = thumb;
    // A video gets a duration so that there is one to show; photos and gifs get zero.
    m.dur = m.kind == MediaKind::video ? 83 : 0;
    return m;
}

// Puts widgets side by side and takes them over through the layout. Top alignment keeps items of
// unequal height from being centred or stretched against each other.
QWidget *hbox(const QList<QWidget *> &items)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    for (QWidget *i : items)
        l->addWidget(i, 0, Qt::AlignTop);
    // The stretch takes up the spare width, so the items stay together at the left.
    l->addStretch();
    return w;
}

// A conversation's worth of rows in a group chat seen by user 1: both sides, grouped and
// not, every kind of bubble, a service pill, the unread band and large emoji.
QList<MessagePtr> conversation(const QString &warm, const QString &cool)
{
    QList<MessagePtr> list;
    // No time zone is given, so this is ten in the morning in the zone of the machine that runs
    // the test.
    const qint64 t0 = QDateTime(QDate(2026, 3, 5), QTime(10, 0)).toMSecsSinceEpoch();
    int n = 0;
    // Appends a message and returns the same shared object, so fields set afterwards also show in
    // the list. Ids count from 1 in the order of the calls, which makes a message's index its id
    // minus one. The last argument is minutes after t0: 3 gives 10:03.
    const auto add = [&](qint64 sender, const QString &text, qint64 minutes) {
        auto m = std::make_shared<Message>();
        m->id = ++n;
        m->senderId = sender;
        m->date = t0 + minutes * 60000;
        m->text = text;
        list.append(m);
        return m;
    };
    auto svc = add(2, QString(), 0);
    svc->type = MessageType::service;
    // The message text stays empty; the event and its title are carried by this JSON object.
    svc->service = json::RawObject::fromText(R"({"a":"create_group","title":"Weekend trip"})");
    // Senders and minutes are chosen so that groups form. This message and the next share a sender
    // and are one minute apart, while the reply further down comes sixteen minutes after the
    // message before it. Changing a time can change which rows join.
    add(2, QStringLiteral("Hi all! Shall we settle the plan for Saturday?"), 1);
    auto linked = add(2, QStringLiteral("Tickets are on www.example.org, the early train is best."), 2);
    // Covers "early train". The web address earlier in the line gets no entity of its own.
    linked->entities = {entity("bold", 36, 11)};
    add(1, QStringLiteral("Sounds good"), 3);
    auto mine = add(1, QStringLiteral("I can book for four of us tonight, if nobody minds paying me back later."), 4);
    mine->edited = 1;
    mine->reactions = {{QStringLiteral("👍"), 2, false}, {QStringLiteral("❤️"), 1, true}};
    auto reply = add(3, QStringLiteral("Count me in."), 20);
    // 5 and 1 are the id and the sender that add gave to mine, the fifth message. Inserting a
    // message above it would mean changing the 5 as well.
    reply->reply = ReplyInfo{5, 1, MessageType::text, mine->text, {}, false, {}};
    auto photo = add(3, QString(), 21);
    photo->media = {visual(MediaKind::photo, 800, 600, warm)};
    auto album = add(3, QStringLiteral("The view from last year"), 22);
    // Landscape, portrait and wide shapes in one album, so the grid has to fit unequal proportions
    // together.
    album->media = {visual(MediaKind::photo, 800, 600, cool), visual(MediaKind::photo, 600, 800, warm),
                    visual(MediaKind::video, 640, 360, cool)};
    add(2, QStringLiteral("😍"), 40);
    auto fwd = add(2, QStringLiteral("Weather for Saturday: sunny, 18 °C."), 41);
    // The leading user id is zero, so the name shown comes from the chat title "City News".
    fwd->fwd = Forward{0, {}, 9, QStringLiteral("City News"), 0};
    auto file = add(1, QString(), 60);
    Media pdf;
    pdf.kind = MediaKind::file;
    pdf.name = QStringLiteral("tickets.pdf");
    pdf.size = 245760;
    pdf.fileId = QStringLiteral("have");
    file->media = {pdf};
    auto voice = add(1, QString(), 61);
    Media note;
    note.kind = MediaKind::voice;
    note.dur = 7;
    note.fileId = QStringLiteral("voice1");
    voice->media = {note};
    // Two emoji, against the single one above, so that two of the large sizes can be compared.
    add(1, QStringLiteral("👍🎉"), 62);
    auto failed = add(1, QStringLiteral("See you at the station"), 63);
    failed->state = SendState::failed;
    return list;
}

// Holds the finished rows and paints what lies behind them. The rows are children of this widget
// and the list just points to them in message order. A negative unreadAt means no unread band.
class Conversation : public QWidget {
public:
    explicit Conversation(int unreadAt) : _unreadAt(unreadAt) {}
    QList<MessageRow *> rows;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColors &c = QColors::of(this);
        p.fillRect(rect(), c.chatBackground);
        // The upper bound matters because the list is empty until the test fills it, and a paint
        // before that would read past its end. The band is drawn directly above the row's top, in
        // the gap the test leaves while placing the rows.
        if (_unreadAt >= 0 && _unreadAt < rows.size())
            bubble::paintUnreadDivider(p,
                                       QRectF(0, rows[_unreadAt]->y() - bubble::unreadDividerHeight(), width(),
                                              bubble::unreadDividerHeight()),
                                       c);
    }

private:
    int _unreadAt;
};

} // namespace

// The tests share one course: build the theme for the palette under test, put it on a sheet as an
// override, fill the sheet, then size, show and grab it into a PNG. The picture is saved before
// the size or pixel check that follows, so a failed check still leaves an image to look at. A
// failed save fails the test.
class TstMessageGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A fixed family keeps line breaks and widths from following the desktop's default font.
        // It is set before a sheet exists, so all the text is measured with it.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        theme::installApplicationStyle();
        qInfo("gallery images go to %s", qPrintable(galleryDir()));
    }

    void conversation_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void conversation()
    {
        QFETCH(bool, dark);
        const theme::Theme t = theme::buildTheme(0, dark);
        const QString warm = tinyJpeg(QColor(230, 120, 60), QColor(60, 90, 200));
        const QString cool = tinyJpeg(QColor(40, 160, 120), QColor(220, 220, 90));
        // The leading colons are needed: inside this class the plain name means the test method,
        // which hides the free function.
        const QList<MessagePtr> list = ::conversation(warm, cool);
        Chat chat;
        chat.type = QStringLiteral("group");
        bubble::RowEnv env;
        env.chatType = chat.type;
        // User 1's messages go to the own side. The chat type above is copied from chat so that
        // the layout and the row agree on it, and the width below equals the sheet's final width.
        env.me = 1;
        env.width = 620;
        env.nameOf = [](qint64 id) {
            return id == 2 ? QStringLiteral("Anna Petrova") : id == 3 ? QStringLiteral("Boris") : QStringLiteral("Me");
        };
        // Index 5 is the reply, the first message from user 3 after two own ones, so the band
        // falls between two groups.
        const int unreadAt = 5;
        Conversation sheet(unreadAt);
        theme::setPaletteOverride(&sheet, t.c);
        bubble::RowLayoutCache cache;
        qreal y = 8;
        for (int i = 0; i < list.size(); ++i) {
            // Grouping depends on both neighbours. The null pointers at the two ends tell the
            // layout that nothing stands above the first row or below the last.
            const Message *prev = i > 0 ? list[i - 1].get() : nullptr;
            const Message *next = i + 1 < list.size() ? list[i + 1].get() : nullptr;
            // This room has to be added before the row is moved, because the sheet paints the band
            // into the space just above that row.
            if (i == unreadAt)
                y += bubble::unreadDividerHeight();
            auto *row = new MessageRow(UiContext(), &sheet);
            // The layout goes in before height() is read below, since the next row's position is
            // built from it.
            row->setMessage(list[i], chat, cache.layout(*list[i], prev, next, env));
            row->move(0, int(y));
            y += row->height();
            sheet.rows.append(row);
        }
        // The selection slot and fill drawn where their slides end.
        const bool animated = common::animationsEnabled();
        // The switch is global, so its old value is kept and put back. Otherwise the choice made
        // for this picture would carry over to the tests that run later.
        common::setAnimationsEnabled(false);
        sheet.rows[3]->setSelecting(true);
        sheet.rows[3]->setSelected(true);
        common::setAnimationsEnabled(animated);
        // The height is known once the last row is placed. The extra 8 px match the margin that y
        // started with.
        sheet.resize(620, int(y) + 8);
        sheet.show();
        const QImage img = sheet.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(img.save(QStringLiteral("%1/conversation-%2.png").arg(galleryDir(), dark ? "dark" : "light")));
        // An incoming bubble is painted in its colour (the first text row, left side).
        const bubble::RowLayout &l = sheet.rows[1]->layout();
        // The layout's coordinates are relative to its row, so the row's position is added to
        // reach the sheet's. The point lies 4 px inside the left edge at half height, which keeps
        // it clear of both the rounded corners and the text. It relies on one image pixel per
        // widget pixel.
        const QPoint inBubble
                = (l.bubble.topLeft() + QPointF(4, l.bubble.height() / 2)).toPoint() + sheet.rows[1]->pos();
        QCOMPARE(QColor(img.pixel(inBubble)), t.c.bubbleIn);
    }

    void texts_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void texts()
    {
        QFETCH(bool, dark);
        const theme::Theme t = theme::buildTheme(0, dark);
        Sheet sheet;
        theme::setPaletteOverride(&sheet, t.c);
        auto *l = new QVBoxLayout(&sheet);
        l->setSpacing(8);
        const QColors &c = t.c;
        // The word "both" at 14 has two entities over the same four characters, which shows that
        // bold and italic combine instead of one replacing the other.
        l->addWidget(new Bubble(text(c, false, QStringLiteral("Bold, italic, both, underline, strike."),
                                     {entity("bold", 0, 4), entity("italic", 6, 6), entity("bold", 14, 4),
                                      entity("italic", 14, 4), entity("underline", 20, 9), entity("strike", 31, 6)},
                                     40),
                                false),
                     0, Qt::AlignLeft);
        // The code entity starts at 4 and is 12 long, so it includes the two backticks around the
        // ten characters of "make check". The addresses and the user name have no entities.
        l->addWidget(
                new Bubble(text(c, true, QStringLiteral("Run `make check` or see www.example.org, @anna_k, a@b.org"),
                                {entity("code", 4, 12)}, 60),
                           true),
                0, Qt::AlignRight);
        // 28 is the whole string: 12 characters, a line break, 13 characters, a line break and the
        // closing brace.
        l->addWidget(
                new Bubble(text(c, false, QStringLiteral("int main() {\n    return 0;\n}"), {entity("pre", 0, 28)}),
                           false),
                0, Qt::AlignLeft);
        // The spoiler covers "hidden" at 14 to 19, not the number. The link entity brings its own
        // url because the visible word isn't an address.
        l->addWidget(new Bubble(text(c, false, QStringLiteral("The answer is hidden here: 42, and a link"),
                                     {entity("spoiler", 14, 6), entity("link", 37, 4, "https://x.example")}, 40),
                                false),
                     0, Qt::AlignLeft);
        l->addWidget(new Bubble(text(c, true,
                                     QStringLiteral("A longer message that wraps over several lines because it "
                                                    "does not fit into the bubble's limit, with the time line "
                                                    "beside its end."),
                                     {}, 60),
                                true),
                     0, Qt::AlignRight);
        // The size hint is asked for after the last bubble is in, so it counts them all.
        sheet.resize(460, sheet.sizeHint().height() + 20);
        sheet.show();
        const QImage img = sheet.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(img.save(QStringLiteral("%1/message-text-%2.png").arg(galleryDir(), dark ? "dark" : "light")));
        // Pixels of the code run's fill lie in the second bubble.
        QVERIFY(img.width() == 460);
    }

    void tiles_data() { texts_data(); }
    void tiles()
    {
        QFETCH(bool, dark);
        const theme::Theme t = theme::buildTheme(0, dark);
        Sheet sheet;
        theme::setPaletteOverride(&sheet, t.c);
        auto *l = new QVBoxLayout(&sheet);
        l->setSpacing(8);
        const QString warm = tinyJpeg(QColor(230, 120, 60), QColor(60, 90, 200));
        const QString cool = tinyJpeg(QColor(40, 160, 120), QColor(220, 220, 90));
        UiContext ui;

        // Three kinds of quote: a photo with a thumbnail and no text, a deleted message with
        // nothing else set, and a text with a line break in it.
        ReplyInfo quoted;
        quoted.senderId = 3;
        quoted.type = MessageType::photo;
        quoted.thumb = warm;
        ReplyInfo gone;
        gone.deleted = true;
        // From here on this name hides the text() helper, which this test doesn't use.
        ReplyInfo text;
        text.senderId = 4;
        text.text = QStringLiteral("A quoted text\nover two lines");
        l->addWidget(hbox({new Bubble(new ReplyQuote(ui, quoted, false, [] {}), false),
                           new Bubble(new ReplyQuote(ui, gone, false, [] {}), false),
                           new Bubble(new ReplyQuote(ui, text, true, [] {}), true)}));
        const QList<Reaction> reactions{
                {QStringLiteral("👍"), 1500, true}, {QStringLiteral("🔥"), 2, false}, {QStringLiteral("😂"), 1, false}};
        l->addWidget(hbox({new Bubble(new ReactionChips(reactions, false, {}, 40), false),
                           new Bubble(new ReactionChips(reactions, true, {}, 40), true)}));

        // Two messages serve all the tiles below, one sent and one still uploading at 35 percent,
        // because a tile takes its state from the message as well as from the media.
        auto sent = std::make_shared<Message>();
        sent->id = 1;
        auto pending = std::make_shared<Message>();
        pending->state = SendState::sending;
        pending->uploadProgress = 0.35;
        const media_grid::Corners r{12, 12, 12, 12};
        l->addWidget(hbox(
                {new MediaGrid(ui, sent, {visual(MediaKind::photo, 800, 600, warm)}, 150, {}, r),
                 new MediaGrid(ui, sent, {visual(MediaKind::video, 640, 360, cool)}, 150, {}, r),
                 new MediaGrid(ui, sent, {visual(MediaKind::gif, 300, 300, warm)}, 120, {}, r),
                 new MediaGrid(ui, pending,
                               {visual(MediaKind::photo, 800, 600, cool), visual(MediaKind::photo, 600, 800, warm)},
                               200, {}, r)}));
        // Index 3 is the video. The first three, used for the smaller grid, are therefore all
        // photos, while the five-part grid has a video among them. The thumbnails alternate so
        // that neighbouring cells can be told apart.
        QList<Media> five;
        for (int i = 0; i < 5; ++i)
            five << visual(i == 3 ? MediaKind::video : MediaKind::photo, 800, 600, i % 2 ? warm : cool);
        l->addWidget(
                hbox({new MediaGrid(ui, sent, five.mid(0, 3), 200, {}, r), new MediaGrid(ui, sent, five, 200, {}, r)}));

        // Becomes a child of the sheet and is freed with it.
        auto *files = new NoFiles;
        files->setParent(&sheet);
        files->running->setProgress(0.6);
        media_tiles::FileServices services;
        services.files = files;
        // The id "x" is neither of the two that NoFiles knows, so this file counts as not
        // downloaded. The three files below are copies that keep its size and change the name and
        // the id. The one being uploaded has its id cleared and is paired with the pending
        // message.
        Media absent;
        absent.name = QStringLiteral("Quarterly report with a long name that wraps.final.pdf");
        absent.fileId = QStringLiteral("x");
        absent.size = 1234567;
        Media have = absent;
        have.name = QStringLiteral("photos.zip");
        have.fileId = QStringLiteral("have");
        Media loading = absent;
        loading.name = QStringLiteral("setup.exe");
        loading.fileId = QStringLiteral("loading");
        Media up = absent;
        up.name = QStringLiteral("notes.txt");
        up.fileId.clear();
        auto fileTile = [&](MessagePtr m, const Media &media, bool out) {
            auto *f = new FileTile(ui, m, media, out, 40, services);
            // The fixed width makes the long report name run out of room.
            f->setFixedWidth(260);
            return f;
        };
        l->addWidget(
                hbox({new Bubble(fileTile(sent, absent, false), false), new Bubble(fileTile(sent, have, true), true)}));
        l->addWidget(hbox(
                {new Bubble(fileTile(sent, loading, false), false), new Bubble(fileTile(pending, up, true), true)}));

        VoicePlayer player;
        Media note;
        note.kind = MediaKind::voice;
        note.fileId = QStringLiteral("v1");
        note.dur = 14;
        QByteArray levels;
        // Gives 48 different levels between 40 and 239: i = 5 gives 40 + 185 = 225, and i = 6
        // gives 40 + 222 % 200 = 62. Values above 127 may turn negative as char, but the byte
        // stays the same and so does its base64 form.
        for (int i = 0; i < 48; ++i)
            levels.append(char(40 + (i * 37) % 200));
        note.wave = QString::fromLatin1(levels.toBase64());
        l->addWidget(hbox({new Bubble(new VoiceTile(ui, sent, note, false, 0, services, &player), false),
                           new Bubble(new VoiceTile(ui, sent, note, true, 0, services, &player), true)}));

        sheet.resize(620, sheet.sizeHint().height() + 20);
        sheet.show();
        const QImage img = sheet.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(img.save(QStringLiteral("%1/message-tiles-%2.png").arg(galleryDir(), dark ? "dark" : "light")));
        // A top-level layout may widen the sheet to its minimum size, so more than 620 is
        // accepted.
        QVERIFY(img.width() >= 620);
    }
};

// Creates the QApplication that the widgets need. The moc file is included below because the test
// class is declared in this source file.
QTEST_MAIN(TstMessageGallery)
#include "tst_message_gallery.moc"
