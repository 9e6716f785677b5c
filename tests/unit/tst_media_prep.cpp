/*
 * Runs the preparation of outgoing media on generated files and checks the resulting description,
 * the bytes to be sent and the error texts. Helpers build pictures, a GIF and an AVI in memory,
 * and initTestCase writes the shared pictures to a source directory under names that later tests
 * look up. MediaPrep works asynchronously, so run() waits for its task and turns the outcome into
 * a value or an error text that can be compared. Files made by the preparation go to the
 * "outgoing" folder of a second temporary directory, which keeps them apart from the chosen files.
 */
#include "../task_wait.h"
#include "core/media_prep.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMediaFormat>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <limits>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {

// The result of an awaited preparation, or the text of the MediaPrepError it threw.
template<typename T>
struct Outcome {
    // Exactly one of the two fields is set when run() returns. For an avatar T is itself an
    // optional, so a set value may still hold an empty result.
    std::optional<T> value;
    std::optional<QString> error;
};

// Only MediaPrepError is turned into an error text; another exception passes through to the test.
template<typename T>
Outcome<T> run(QCoro::Task<T> task)
{
    // The task is moved into a parameter of the inner coroutine, so its frame owns the task while
    // it is suspended.
    return testwait::finish([](QCoro::Task<T> t) -> QCoro::Task<Outcome<T>> {
        Outcome<T> o;
        try {
            o.value = co_await std::move(t);
        } catch (const MediaPrepError &e) {
            o.error = e.text();
        }
        co_return o;
    }(std::move(task)));
}

// A negative quality leaves the writer's default. A fixture that cannot be encoded aborts the
// program, since no later check would mean anything.
QByteArray encode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        qFatal("cannot encode a %s fixture: %s", format, qPrintable(writer.errorString()));
    return out;
}

// Bytes that cannot be decoded give a null image, whose size then fails the caller's comparison.
QImage decode(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// Applies the orientation tag, so the picture is returned as a viewer would show it.
QImage decodeFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

// Colour bands with blocky noise: a photo-like picture that JPEG cannot squeeze to nothing.
QImage noisy(int w, int h, quint32 seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(64u));
            // One noise value is added to all three channels. The sum can reach 254 + 63 = 317,
            // which the mask wraps to 61, and the resulting jumps keep the compressed file large.
            line[x] = qRgb((x * 255 / w + n) & 255, (y * 255 / h + n) & 255, (128 + n) & 255);
        }
    }
    return image;
}

QImage flat(int w, int h, QColor c, QImage::Format f = QImage::Format_RGB32)
{
    QImage image(w, h, f);
    image.fill(c);
    return image;
}

// A JPEG carrying the EXIF orientation tag `orientation` (6: turn 90° clockwise to show).
QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    // The length is given because the header contains a NUL byte. "MM" announces big-endian
    // numbers, which is why the helpers below write that order.
    QByteArray tiff("MM\0\x2a", 4);
    auto be16 = [&](quint16 v) {
        char c[2];
        qToBigEndian(v, c);
        tiff.append(c, 2);
    };
    auto be32 = [&](quint32 v) {
        char c[4];
        qToBigEndian(v, c);
        tiff.append(c, 4);
    };
    be32(8);      // first IFD right after the header
    be16(1);      // one entry
    be16(0x0112); // Orientation
    be16(3);      // SHORT
    be32(1);
    be16(orientation);
    // The value field is four bytes wide. A SHORT fills the first two, and this pads the rest.
    be16(0);
    be32(0); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    char len[2];
    // A JPEG segment length counts its own two bytes but not the marker. Here the TIFF block is 26
    // bytes and the payload 32, so 34 is written.
    qToBigEndian(quint16(payload.size() + 2), len);
    app1.append(len, 2);
    app1 += payload;
    return jpeg.left(2) + app1 + jpeg.mid(2); // right after SOI
}

// A one-colour GIF, written by hand since Qt only reads GIFs. The LZW codes stay
// three bits wide by clearing the table after every two pixels.
QByteArray solidGif(int w, int h)
{
    QByteArray b("GIF89a");
    auto le16 = [&](int v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    le16(w);
    le16(h);
    // The top bit announces a global colour table and the low bits hold 1, which means 2^(1+1) = 4
    // entries of three bytes, the twelve bytes that follow.
    b.append("\x81\0\0", 3);                    // 4-entry global colour table
    b.append("\xFF\0\0\0\0\0\0\0\0\0\0\0", 12); // red, then black
    b.append(char(0x2C));
    le16(0);
    le16(0);
    le16(w);
    le16(h);
    b.append(char(0));
    b.append(char(2)); // minimum code size
    QByteArray data;
    quint32 acc = 0;
    int bits = 0;
    // Packs codes starting from the lowest bit, as GIF requires. After 4, 0, 0 there are nine bits
    // waiting: the byte 0x04 goes out and one bit stays in the accumulator for the next code.
    auto put = [&](quint32 code) {
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            data.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    // Widened before multiplying, so that large dimensions do not overflow an int.
    const qint64 pixels = qint64(w) * h;
    for (qint64 i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            put(4); // clear
        put(0);
    }
    put(5); // end of information
    // Writes the last, partly filled byte; without it the end code could be lost.
    if (bits > 0)
        data.append(char(acc & 0xFF));
    // A sub-block states its length in one byte, so 255 is the maximum. A 4200 × 10 picture takes
    // 63001 codes, which make 23626 bytes and 93 blocks.
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        b.append(char(block.size()));
        b.append(block);
    }
    // A block of length zero closes the image data, and the byte after it ends the GIF.
    b.append(char(0));
    b.append(char(0x3B));
    return b;
}

// A Motion-JPEG AVI: the smallest video GStreamer's stock plugins open.
QByteArray mjpegAvi(int w, int h, int frames, int fps)
{
    auto le32 = [](QByteArray &b, quint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    };
    auto le16 = [](QByteArray &b, quint16 v) {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
    };
    // A chunk is a four-letter id, a little-endian size and the data. Data of odd length gets a
    // padding byte that the size does not count, so that the next chunk starts at an even offset.
    auto chunk = [&](const char *id, const QByteArray &d) {
        QByteArray b(id, 4);
        le32(b, quint32(d.size()));
        b += d;
        if (d.size() % 2)
            b.append('\0');
        return b;
    };
    auto list = [&](const char *type, const QByteArray &d) { return chunk("LIST", QByteArray(type, 4) + d); };

    QList<QByteArray> jpegs;
    quint32 maxSize = 0;
    for (int i = 0; i < frames; ++i) {
        // The hue moves by 40 degrees per frame, so neighbouring frames differ.
        jpegs << encode(flat(w, h, QColor::fromHsv(i * 40 % 360, 200, 200)), "jpeg");
        maxSize = std::max<quint32>(maxSize, quint32(jpegs.last().size()));
    }
    QByteArray avih;
    // The main header starts with the frame duration in microseconds: 500000 for 2 frames per
    // second. The order of the fields is fixed by the format, so values must not be moved.
    for (quint32 v : {quint32(1000000 / fps), maxSize * fps, 0u, 0x10u, quint32(frames), 0u, 1u, maxSize, quint32(w),
                      quint32(h), 0u, 0u, 0u, 0u})
        le32(avih, v);
    QByteArray strh("vidsMJPG", 8);
    le32(strh, 0);
    le16(strh, 0);
    le16(strh, 0);
    // Rate divided by scale gives the frame rate, here fps over 1. With the length in frames it
    // sets the duration: 5 frames at 2 per second last 2.5 seconds, which the video test expects.
    for (quint32 v : {0u, 1u, quint32(fps), 0u, quint32(frames), maxSize, 0xFFFFFFFFu, 0u})
        le32(strh, v);
    for (int v : {0, 0, w, h})
        le16(strh, quint16(v));
    QByteArray strf;
    // The stream format is a 40-byte bitmap header whose first field is its own size. The fields
    // written below add up to exactly that.
    le32(strf, 40);
    le32(strf, quint32(w));
    le32(strf, quint32(h));
    le16(strf, 1);
    le16(strf, 24);
    strf += "MJPG";
    for (quint32 v : {quint32(w * h * 3), 0u, 0u, 0u, 0u})
        le32(strf, v);
    QByteArray movi("movi", 4);
    QByteArray idx;
    for (const QByteArray &j : std::as_const(jpegs)) {
        // Index offsets count from the "movi" type word, so the first frame is at 4. The offset
        // has to be taken before the frame is appended.
        const quint32 offset = quint32(movi.size());
        movi += chunk("00dc", j);
        idx += "00dc";
        le32(idx, 0x10);
        le32(idx, offset);
        le32(idx, quint32(j.size()));
    }
    const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    // The frame data already begins with its "movi" type word, so it is wrapped with chunk() and
    // not list(), which would add a second one.
    return chunk("RIFF", QByteArray("AVI ", 4) + hdrl + chunk("LIST", movi) + chunk("idx1", idx));
}

// A short write counts as a failure as well, so a test never runs on a truncated fixture.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
}

// A missing or unreadable file gives an empty array, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Moves the modification time into the past. A failed QVERIFY here marks the test as failed but
// returns only from this helper, so the caller goes on.
void setAge(const QString &path, std::chrono::hours age)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-std::chrono::seconds(age).count()),
                          QFileDevice::FileModificationTime));
}

// JPEG changes colours slightly, so each channel may differ by the tolerance. Alpha is ignored.
bool near(QRgb a, QColor b, int tolerance = 12)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
            && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Expands runs of (count, value) into bytes: {{47, 8}, {1, 255}} gives 47 bytes of 8 and one of
// 255.
QByteArray bars(std::initializer_list<std::pair<int, int>> runs)
{
    QByteArray b;
    for (auto [count, value] : runs)
        b.append(count, char(value));
    return b;
}

} // namespace

class TestMediaPrep : public QObject {
    Q_OBJECT

    QTemporaryDir _src;  // chosen files
    QTemporaryDir _data; // the client's data directory
    // Maps a file name to its full path. A picture whose format has no encoder here is not
    // entered, and the photo test skips rows that name it.
    QHash<QString, QString> _fixtures;

    QString src(const QString &name) const { return _src.filePath(name); }
    QString outDir() const { return QDir(_data.path()).filePath(QStringLiteral("outgoing")); }
    // A new object for each call, so tests share files on disk but no state in memory.
    MediaPrep prep() const { return MediaPrep(_data.path()); }

    void fixture(const QString &name, const QByteArray &bytes)
    {
        writeFile(src(name), bytes);
        _fixtures.insert(name, src(name));
    }

private Q_SLOTS:
    // Qt Test calls this once, before the first test. The pictures made here are shared, so tests
    // must leave them unchanged.
    void initTestCase()
    {
        QVERIFY(_src.isValid() && _data.isValid());
        // Noise at high quality: re-encoding at 2560 pixels and quality 86 is smaller.
        fixture(u"big.jpg"_qs, encode(noisy(4000, 3000, 1), "jpeg", 95));
        // Already squeezed hard: quality 86 only adds bytes, so the file goes as it is.
        fixture(u"big_small.JPG"_qs, encode(noisy(4000, 3000, 2), "jpeg", 5));
        fixture(u"small.jpeg"_qs, encode(noisy(300, 200, 3), "jpeg", 10));
        QImage alpha = flat(40, 20, Qt::transparent, QImage::Format_ARGB32);
        {
            QPainter p(&alpha);
            p.fillRect(0, 0, 20, 20, Qt::black);
        }
        fixture(u"alpha.png"_qs, encode(alpha, "png"));
        fixture(u"scan.bmp"_qs, encode(noisy(3000, 1000, 4), "bmp"));
        // At 4200 pixels the GIF is just wider than the 4096 that the photo test expects to be
        // reported.
        fixture(u"anim.gif"_qs, solidGif(4200, 10));
        fixture(u"broken.jpg"_qs, QByteArray("this is not a picture at all"));
        fixture(u"broken.gif"_qs, QByteArray("GIF89a and then nothing"));
        if (QImageWriter::supportedImageFormats().contains("webp"))
            fixture(u"pic.webp"_qs, encode(noisy(3000, 3000, 5), "webp", 90));
        // Stored 400 × 200 with the left half red and the right half blue; shown turned.
        QImage sideways = flat(400, 200, Qt::blue);
        {
            QPainter p(&sideways);
            p.fillRect(0, 0, 200, 200, Qt::red);
        }
        fixture(u"rotated.jpg"_qs, withExifOrientation(encode(sideways, "jpeg", 95), 6));
    }

    // An empty mime means that the type differs between systems or is of no interest, so only its
    // presence is checked.
    void extensionClasses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("mime");
        QTest::newRow("upper case") << u"/home/u/IMG_1.JPG"_qs << u"jpg"_qs << u"image"_qs << u"image/jpeg"_qs;
        QTest::newRow("png") << u"a.png"_qs << u"png"_qs << u"image"_qs << u"image/png"_qs;
        QTest::newRow("heic") << u"x.HEIC"_qs << u"heic"_qs << u"image"_qs << QString();
        QTest::newRow("video") << u"/v/clip.MkV"_qs << u"mkv"_qs << u"video"_qs << u"video/x-matroska"_qs;
        QTest::newRow("3gp") << u"c.3gp"_qs << u"3gp"_qs << u"video"_qs << QString();
        QTest::newRow("audio") << u"voice.opus"_qs << u"opus"_qs << u"audio"_qs << QString();
        QTest::newRow("oga") << u"x.oga"_qs << u"oga"_qs << u"audio"_qs << QString();
        // The extension is what follows the last dot, but the type lookup sees the whole name and
        // recognises the compressed tar.
        QTest::newRow("last dot counts") << u"backup.tar.gz"_qs << u"gz"_qs << u""_qs
                                         << u"application/x-compressed-tar"_qs;
        QTest::newRow("no extension") << u"/tmp/notes_v2"_qs << u""_qs << u""_qs << u"application/octet-stream"_qs;
        QTest::newRow("known file name") << u"/tmp/README"_qs << u""_qs << u""_qs << u"text/x-readme"_qs;
        QTest::newRow("dot in the directory only") << u"/photos.d/raw"_qs << u""_qs << u""_qs << QString();
        // A name that begins with its only dot is a hidden file without an extension, so it is not
        // taken for a picture.
        QTest::newRow("leading dot") << u"/home/u/.png"_qs << u""_qs << u""_qs << QString();
        QTest::newRow("trailing dot") << u"name."_qs << u""_qs << u""_qs << QString();
        QTest::newRow("unknown") << u"data.qzx9"_qs << u"qzx9"_qs << u""_qs << u"application/octet-stream"_qs;
    }
    void extensionClasses()
    {
        QFETCH(QString, path);
        QFETCH(QString, ext);
        QFETCH(QString, cls);
        QFETCH(QString, mime);
        QCOMPARE(media_prep::extOf(path), ext);
        // The three classes exclude each other. An empty class in the row requires all three
        // answers to be false.
        QCOMPARE(media_prep::isImagePath(path), cls == u"image");
        QCOMPARE(media_prep::isVideoPath(path), cls == u"video");
        QCOMPARE(media_prep::isAudioPath(path), cls == u"audio");
        if (!mime.isEmpty())
            QCOMPARE(media_prep::mimeOf(path), mime);
        // Unknown names must still get some type.
        QVERIFY(!media_prep::mimeOf(path).isEmpty());
    }

    // The longer side is brought down to the limit and never enlarged, and the other side is
    // rounded to the nearest pixel. An invalid expected size stands for no result at all.
    void scaledDecode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("side");
        QTest::addColumn<QSize>("expected");
        const QByteArray wide = encode(flat(100, 50, Qt::gray), "png");
        QTest::newRow("100x50 at 32") << wide << 32 << QSize(32, 16);
        QTest::newRow("20x10 stays") << encode(flat(20, 10, Qt::gray), "png") << 32 << QSize(20, 10);
        QTest::newRow("exactly the side") << encode(flat(32, 7, Qt::gray), "png") << 32 << QSize(32, 7);
        // Scaled exactly, the width would be 1 × 32 / 1000 = 0.032 pixels, so it has to be held at
        // 1 to leave a usable picture.
        QTest::newRow("sliver keeps a pixel") << encode(flat(1, 1000, Qt::gray), "png") << 32 << QSize(1, 32);
        QTest::newRow("4000x3000 jpeg at 2560")
                << encode(flat(4000, 3000, Qt::gray), "jpeg") << 2560 << QSize(2560, 1920);
        // 2000 × 1280 / 3000 is 853.3, so the height becomes 853. The 64 × 33 row gives 16.5 and
        // has to round up to 17.
        QTest::newRow("3000x2000 at 1280") << encode(flat(3000, 2000, Qt::gray), "jpeg") << 1280 << QSize(1280, 853);
        QTest::newRow("halves round up") << encode(flat(64, 33, Qt::gray), "png") << 32 << QSize(32, 17);
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n broken", 16) << 32 << QSize();
        QTest::newRow("empty") << QByteArray() << 32 << QSize();
    }
    void scaledDecode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, side);
        QFETCH(QSize, expected);
        // 77 is an arbitrary quality that the decoder should only carry along into its result, as
        // checked below.
        const std::optional<media_prep::RawImage> raw = media_prep::_decodeScaled(bytes, side, 77);
        QCOMPARE(raw.has_value(), expected.isValid());
        if (raw) {
            QCOMPARE(QSize(raw->width(), raw->height()), expected);
            QCOMPARE(raw->quality, 77);
        }
    }

    // The integer white fill on straight (non-premultiplied) alpha.
    void whiteFill_data()
    {
        QTest::addColumn<QRgb>("in");
        QTest::addColumn<QRgb>("out");
        QTest::newRow("transparent") << qRgba(200, 100, 0, 0) << qRgb(255, 255, 255);
        QTest::newRow("half black") << qRgba(0, 0, 0, 128) << qRgb(127, 127, 127);
        // For the channel 250 at alpha 1 the sum is 250 + 64770 = 65020, and 65020 / 255 = 254.98,
        // which is cut to 254. Rounding to nearest would give 255.
        QTest::newRow("rounds down") << qRgba(10, 200, 250, 1) << qRgb(254, 254, 254);
        QTest::newRow("opaque untouched") << qRgba(10, 20, 30, 255) << qRgb(10, 20, 30);
        QTest::newRow("almost opaque") << qRgba(0, 100, 255, 254) << qRgb(1, 100, 255);
    }
    void whiteFill()
    {
        QFETCH(QRgb, in);
        QFETCH(QRgb, out);
        // The format keeps colour and alpha apart. A premultiplied one would lose the colour at
        // low alpha before the fill saw it.
        QImage image(1, 1, QImage::Format_RGBA8888);
        image.setPixel(0, 0, in);
        const QImage filled = media_prep::_fillWhite(image);
        QCOMPARE(filled.pixel(0, 0), out);
        QVERIFY(!filled.hasAlphaChannel());
    }

    // Each row states whether a new JPEG is expected or the chosen file itself. The size column is
    // the reported one, which can be smaller than the picture in the file.
    void photo_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("compress");
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<bool>("reencoded");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("thumb");

        QTest::newRow("large jpeg, smaller when re-encoded")
                << u"big.jpg"_qs << true << MediaKind::photo << true << u"big.jpg"_qs << u"image/jpeg"_qs
                << QSize(2560, 1920) << true;
        // The file goes out unchanged at 4000 × 3000, yet the reported size is that of the scaled
        // decode, 2560 × 1920.
        QTest::newRow("large jpeg, re-encode not smaller")
                << u"big_small.JPG"_qs << true << MediaKind::photo << false << u"big_small.JPG"_qs << u"image/jpeg"_qs
                << QSize(2560, 1920) << true;
        QTest::newRow("small jpeg kept") << u"small.jpeg"_qs << true << MediaKind::photo << false << u"small.jpeg"_qs
                                         << u"image/jpeg"_qs << QSize(300, 200) << true;
        // A PNG is replaced by a JPEG even when it is small, and its name and type change with it.
        // With compression off, the next row keeps the original name and type.
        QTest::newRow("png always re-encoded") << u"alpha.png"_qs << true << MediaKind::photo << true << u"alpha.jpg"_qs
                                               << u"image/jpeg"_qs << QSize(40, 20) << true;
        QTest::newRow("png uncompressed") << u"alpha.png"_qs << false << MediaKind::photo << false << u"alpha.png"_qs
                                          << u"image/png"_qs << QSize(40, 20) << true;
        QTest::newRow("bmp") << u"scan.bmp"_qs << true << MediaKind::photo << true << u"scan.jpg"_qs << u"image/jpeg"_qs
                             << QSize(2560, 853) << true;
        QTest::newRow("bmp uncompressed, up to 8192") << u"scan.bmp"_qs << false << MediaKind::photo << false
                                                      << u"scan.bmp"_qs << u"image/bmp"_qs << QSize(3000, 1000) << true;
        QTest::newRow("exif orientation") << u"rotated.jpg"_qs << true << MediaKind::photo << true << u"rotated.jpg"_qs
                                          << u"image/jpeg"_qs << QSize(200, 400) << true;
        // A GIF is sent as it is, whether or not compression is asked for. The reported height is
        // 10 × 4096 / 4200 = 9.75, rounded to 10.
        QTest::newRow("gif") << u"anim.gif"_qs << true << MediaKind::gif << false << u"anim.gif"_qs << u"image/gif"_qs
                             << QSize(4096, 10) << true;
        QTest::newRow("gif uncompressed") << u"anim.gif"_qs << false << MediaKind::gif << false << u"anim.gif"_qs
                                          << u"image/gif"_qs << QSize(4096, 10) << true;
        // The two kinds of broken picture differ: a GIF keeps its kind with a zero size and no
        // thumbnail, while any other picture falls back to a plain file.
        QTest::newRow("broken gif") << u"broken.gif"_qs << true << MediaKind::gif << false << u"broken.gif"_qs
                                    << u"image/gif"_qs << QSize(0, 0) << false;
        QTest::newRow("undecodable") << u"broken.jpg"_qs << true << MediaKind::file << false << u"broken.jpg"_qs
                                     << u"image/jpeg"_qs << QSize(0, 0) << false;
        QTest::newRow("undecodable uncompressed") << u"broken.jpg"_qs << false << MediaKind::file << false
                                                  << u"broken.jpg"_qs << u"image/jpeg"_qs << QSize(0, 0) << false;
        QTest::newRow("webp") << u"pic.webp"_qs << true << MediaKind::photo << true << u"pic.jpg"_qs << u"image/jpeg"_qs
                              << QSize(2560, 2560) << true;
    }
    // Runs one row and compares the whole description, then follows one of two branches: a new
    // file in the outgoing folder, or the path of the chosen file.
    void photo()
    {
        QFETCH(QString, file);
        QFETCH(bool, compress);
        QFETCH(MediaKind, kind);
        QFETCH(bool, reencoded);
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(QSize, size);
        QFETCH(bool, thumb);
        if (!_fixtures.contains(file))
            QSKIP("no image plugin for this format");
        const QString path = _fixtures.value(file);
        // Read before the call, so that the later comparison shows whether the chosen file was
        // touched.
        const QByteArray original = readFile(path);

        const Outcome<OutgoingMedia> r = run(prep().photo(path, compress));
        QVERIFY2(r.value, qPrintable(r.error.value_or(QString())));
        const OutgoingMedia &m = *r.value;
        QCOMPARE(m.kind, kind);
        QCOMPARE(m.name, name);
        QCOMPARE(m.mime, mime);
        QCOMPARE(QSize(int(m.w), int(m.h)), size);
        QCOMPARE(!m.thumb.isEmpty(), thumb);
        QCOMPARE(m.dur, 0.0);
        QVERIFY(m.wave.isEmpty());
        // The stated size has to be that of the file that will be sent, which after re-encoding is
        // not the chosen one.
        QCOMPARE(m.size, QFileInfo(m.localPath).size());
        // The chosen file is never changed.
        QCOMPARE(readFile(path), original);
        if (reencoded) {
            QCOMPARE(QFileInfo(m.localPath).absolutePath(), QFileInfo(outDir()).absoluteFilePath());
            QVERIFY(QRegularExpression(u"^[0-9]+_[0-9a-z]+\\.jpg$"_qs)
                            .match(QFileInfo(m.localPath).fileName())
                            .hasMatch());
            const QByteArray sent = readFile(m.localPath);
            QCOMPARE(QImageReader(m.localPath).format(), QByteArray("jpeg"));
            // The sent file itself must have the reported size. This also covers the rotated
            // picture, which has to be stored upright as 200 × 400.
            QCOMPARE(decode(sent).size(), size);
            // For a large JPEG the new file is used only if it saves bytes. A PNG or BMP is
            // converted regardless, so the rule is not checked for them.
            if (file == u"big.jpg")
                QVERIFY(sent.size() < original.size());
        } else {
            QCOMPARE(m.localPath, path);
        }
    }

    // JPEG has no alpha, so transparent areas must be filled with white in the photo, its
    // thumbnail and the avatar alike. One sample lies in the transparent right half and one in the
    // black left half.
    void transparencyBecomesWhite()
    {
        const Outcome<OutgoingMedia> r = run(prep().photo(_fixtures.value(u"alpha.png"_qs)));
        QVERIFY(r.value);
        const QImage sent = decodeFile(r.value->localPath);
        QVERIFY(near(sent.pixel(35, 10), Qt::white));
        QVERIFY(near(sent.pixel(5, 10), Qt::black));
        const QImage thumb = decode(QByteArray::fromBase64(r.value->thumb.toLatin1()));
        QCOMPARE(thumb.size(), QSize(32, 16));
        // The 40 × 20 picture becomes 32 × 16, so x = 30 is still in the transparent half. The
        // tolerance is doubled for this tiny JPEG.
        QVERIFY(near(thumb.pixel(30, 8), Qt::white, 24));

        // The nested results are unwrapped in turn: no error was thrown, and the avatar exists. An
        // empty one at either level throws and fails the test.
        const QByteArray avatar = run(prep().avatar(_fixtures.value(u"alpha.png"_qs))).value.value().value();
        const QImage a = decode(avatar);
        QCOMPARE(a.size(), QSize(20, 20));
        // The centred square starts at x = 10 of the original, so x = 18 here was x = 28 there, in
        // the transparent half.
        QVERIFY(near(a.pixel(18, 10), Qt::white));
    }

    // The orientation tag turns the picture: the stored left half ends up on top.
    void orientationHonoured()
    {
        const Outcome<OutgoingMedia> r = run(prep().photo(_fixtures.value(u"rotated.jpg"_qs), true));
        QVERIFY(r.value);
        // Re-encoding drops the tag, so the pixels themselves must be upright.
        const std::optional<media_prep::RawImage> raw
                = media_prep::_decodeScaled(readFile(_fixtures.value(u"rotated.jpg"_qs)), 2560, 86);
        QVERIFY(raw);
        const QImage jpeg = decode(media_prep::_encodeJpeg(*raw));
        QCOMPARE(jpeg.size(), QSize(200, 400));
        QVERIFY(near(jpeg.pixel(100, 50), Qt::red, 40));
        QVERIFY(near(jpeg.pixel(100, 350), Qt::blue, 40));
        const QImage thumb = decode(QByteArray::fromBase64(r.value->thumb.toLatin1()));
        // The sides have changed places as well: 200 × 400 scaled to a longer side of 32 gives 16
        // × 32.
        QCOMPARE(thumb.size(), QSize(16, 32));
    }

    void tinyThumbnail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("wide png") << encode(flat(100, 50, Qt::green), "png") << QSize(32, 16);
        QTest::newRow("small stays") << encode(flat(20, 10, Qt::green), "png") << QSize(20, 10);
        QTest::newRow("large noisy jpeg") << encode(noisy(1200, 1600, 9), "jpeg") << QSize(24, 32);
        QTest::newRow("undecodable") << QByteArray("nope") << QSize();
    }
    // The thumbnail is a JPEG in Base64. Bytes that are no picture give an empty string instead of
    // an error, and such rows end early.
    void tinyThumbnail()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, expected);
        const QString thumb = testwait::finish(media_prep::tinyThumbOf(bytes));
        QCOMPARE(thumb.isEmpty(), !expected.isValid());
        if (!expected.isValid())
            return;
        // Strict decoding returns an empty array at the first invalid character, so stray
        // characters are not silently skipped.
        const QByteArray jpeg = QByteArray::fromBase64(thumb.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The noisy picture is the demanding row here, because its detail compresses badly and the
        // result must still fit the byte limit.
        QVERIFY(!jpeg.isEmpty() && jpeg.size() <= media_prep::kTinyMaxBytes);
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QCOMPARE(decode(jpeg).size(), expected);
    }

    // The avatar side is the shorter side of the picture, but at most 640. 3000 × 2000 is cut to
    // 2000 and scaled to 640, while 300 × 200 stays at 200 and is not enlarged.
    void avatar_data()
    {
        QTest::addColumn<QSize>("in");
        QTest::addColumn<int>("side");
        QTest::newRow("landscape 3000x2000") << QSize(3000, 2000) << 640;
        QTest::newRow("portrait 500x900") << QSize(500, 900) << 500;
        QTest::newRow("small 300x200") << QSize(300, 200) << 200;
    }
    void avatar()
    {
        QFETCH(QSize, in);
        QFETCH(int, side);
        // Red margins that the centred square cuts away, green in the middle.
        QImage image = flat(in.width(), in.height(), Qt::red);
        // The green area lies s / 20 inside the centred square on every side. For 300 × 200 the
        // square starts at x = 50 and the green at x = 60, 180 pixels wide.
        const int s = std::min(in.width(), in.height());
        {
            QPainter p(&image);
            p.fillRect((in.width() - s) / 2 + s / 20, (in.height() - s) / 2 + s / 20, s - s / 10, s - s / 10,
                       Qt::green);
        }
        const QString path = src(QStringLiteral("avatar_%1x%2.jpg").arg(in.width()).arg(in.height()));
        writeFile(path, encode(image, "jpeg", 95));

        const Outcome<std::optional<QByteArray>> r = run(prep().avatar(path));
        QVERIFY(r.value && r.value->has_value());
        const QImage a = decode(**r.value);
        QCOMPARE(a.size(), QSize(side, side));
        // The square is centred: green right inside both edges, red only in its thin rim.
        QVERIFY(near(a.pixel(side / 10, side / 2), Qt::green, 40));
        // The rim is a twentieth of the side, 32 pixels at 640, and the samples are taken at a
        // tenth, 64 pixels, well inside the green. A square cut off centre would bring red to one
        // of them.
        QVERIFY(near(a.pixel(side - 1 - side / 10, side / 2), Qt::green, 40));
        QVERIFY(near(a.pixel(side / 2, side / 10), Qt::green, 40));
        QVERIFY(near(a.pixel(1, side / 2), Qt::red, 60));
    }

    // A file that is no picture is not an error for an avatar: the call succeeds and its result is
    // empty. Missing or oversized files do throw, as the table of refused files shows.
    void avatarOfNonImage()
    {
        const Outcome<std::optional<QByteArray>> r = run(prep().avatar(_fixtures.value(u"broken.jpg"_qs)));
        QVERIFY(r.value);
        QVERIFY(!r.value->has_value());
    }

    void pastedBytes()
    {
        const QByteArray png = encode(noisy(50, 30, 7), "png");
        const OutgoingMedia m = run(prep().photoFromBytes(png)).value.value();
        QCOMPARE(m.kind, MediaKind::photo);
        QCOMPARE(m.mime, u"image/jpeg"_qs);
        QVERIFY(m.name.endsWith(u".jpg"));
        QCOMPARE(QSize(int(m.w), int(m.h)), QSize(50, 30));
        QCOMPARE(QFileInfo(m.localPath).absolutePath(), QFileInfo(outDir()).absoluteFilePath());
        // The pasted bytes were kept as a ".png" beside it, whole.
        const QString pngName = m.name.chopped(4) + u".png"_qs;
        QCOMPARE(readFile(QDir(outDir()).filePath(pngName)), png);
    }

    // A name is a run of digits, an underscore, up to six base-36 characters and the extension.
    // The loop allows one repeat among fifty names, since the random part alone does not rule it
    // out.
    void temporaryNames()
    {
        const QRegularExpression re(u"^[0-9]{13,}_[0-9a-z]{1,6}\\.m4a$"_qs);
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString name = media_prep::_tmpName(u"m4a"_qs);
            QVERIFY2(re.match(name).hasMatch(), qPrintable(name));
            seen.insert(name);
        }
        QVERIFY(seen.size() >= 49); // a repeat within one millisecond is one in 2^30

        QTemporaryDir fresh;
        // Neither "deep" nor "data" exists yet, so asking for a voice file has to create the whole
        // path down to the outgoing folder.
        MediaPrep p(fresh.filePath(u"deep/data"_qs));
        const QString voice = testwait::finish(p.newVoiceFile());
        QVERIFY(voice.endsWith(u".m4a"));
        QCOMPARE(QFileInfo(voice).absolutePath(), QFileInfo(p._outDir()).absoluteFilePath());
        QVERIFY(QFileInfo(p._outDir()).isDir());
        // Only the name is handed out; the file itself is left for the recorder to create. Two
        // calls in a row must still give different names.
        QVERIFY(!QFileInfo::exists(voice));
        QVERIFY(testwait::finish(p.newVoiceFile()) != voice);
    }

    // Every entry point must refuse the same inputs with the same texts. The limit is inclusive: a
    // file of 100 bytes passes at 100 and is refused at 99.
    void refusedFiles_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("which");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("error");
        const qint64 big = media_prep::kDefaultMaxFileSize;
        for (const QString &op : {u"photo"_qs, u"video"_qs, u"file"_qs, u"avatar"_qs}) {
            const QByteArray o = op.toUtf8();
            QTest::newRow(o + " missing") << op << u"missing"_qs << big << u"Файл больше не найден на устройстве"_qs;
            QTest::newRow(o + " directory") << op << u"directory"_qs << big << u"Не удалось прочитать файл: dir.jpg"_qs;
            QTest::newRow(o + " too large") << op << u"sized"_qs << qint64(99) << u"Файл слишком большой: sized.jpg"_qs;
            QTest::newRow(o + " at the limit") << op << u"sized"_qs << qint64(100) << QString();
        }
    }
    void refusedFiles()
    {
        QFETCH(QString, op);
        QFETCH(QString, which);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        QDir(_src.path()).mkpath(u"dir.jpg"_qs);
        // One hundred letters are not a picture, yet the rows at the limit expect no error,
        // because undecodable content is handled as an ordinary result.
        writeFile(src(u"sized.jpg"_qs), QByteArray(100, 'x'));
        const QString path = which == u"missing" ? src(u"gone.jpg"_qs)
                : which == u"directory"          ? src(u"dir.jpg"_qs)
                                                 : src(u"sized.jpg"_qs);
        // The wait for opening a video is cut to two seconds, since the video row at the limit
        // hands the media backend content it cannot play.
        MediaPrep p(_data.path(), limit, MediaPrep::Timing{.videoOpen = 2000ms});
        std::optional<QString> got;
        if (op == u"photo")
            got = run(p.photo(path)).error;
        else if (op == u"video")
            got = run(p.video(path)).error;
        else if (op == u"file")
            got = run(p.file(path)).error;
        else
            got = run(p.avatar(path)).error;
        // No error and an empty text compare as equal here, so rows that should succeed leave the
        // column empty.
        QCOMPARE(got.value_or(QString()), error);
    }

    void unreadableFile()
    {
#ifdef Q_OS_WIN
        QSKIP("file modes are POSIX; Windows guards files with access lists");
#else
        // Root ignores the file mode, so the refusal could not be provoked.
        if (::geteuid() == 0)
            QSKIP("root reads files whatever their mode");
#endif
        const QString path = src(u"locked.png"_qs);
        writeFile(path, encode(flat(4, 4, Qt::red), "png"));
        // Leaves only the owner's write permission, so the file exists and has a size but cannot
        // be opened for reading.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        QCOMPARE(run(prep().photo(path)).error.value_or(QString()), u"Не удалось прочитать файл: locked.png"_qs);
        QCOMPARE(run(prep().file(path)).error.value_or(QString()), u"Не удалось прочитать файл: locked.png"_qs);
    }

    // Files sent as they are get the kind audio or file, never photo: the picture in the third row
    // stays a file. A name passed in replaces the one on disk.
    void plainFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<QString>("mime");
        QTest::newRow("document") << u"report.pdf"_qs << QString() << MediaKind::file << u"application/pdf"_qs;
        QTest::newRow("audio") << u"song.MP3"_qs << QString() << MediaKind::audio << u"audio/mpeg"_qs;
        QTest::newRow("own name") << u"1700000000000_abc.jpg"_qs << u"holiday.jpg"_qs << MediaKind::file
                                  << u"image/jpeg"_qs;
        QTest::newRow("no extension") << u"notes_v2"_qs << QString() << MediaKind::file
                                      << u"application/octet-stream"_qs;
    }
    void plainFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(MediaKind, kind);
        QFETCH(QString, mime);
        writeFile(src(file), QByteArray(1234, 'z'));
        const OutgoingMedia m
                = run(prep().file(src(file), name.isEmpty() ? std::nullopt : std::optional<QString>(name)))
                          .value.value();
        // The expected value is built from a default object and compared as a whole, so a field
        // that file() fills without being asked to also fails the test.
        OutgoingMedia want;
        want.kind = kind;
        want.localPath = src(file);
        want.name = name.isEmpty() ? file : name;
        want.mime = mime;
        want.size = 1234;
        QCOMPARE(m, want);
    }

    // Size and duration come from the media backend, while the name, type and byte count must be
    // right without it. Those are checked first, before the test may be skipped.
    void video()
    {
        const QString path = src(u"clip.avi"_qs);
        writeFile(path, mjpegAvi(64, 48, 5, 2));
        const OutgoingMedia m = run(prep().video(path)).value.value();
        QCOMPARE(m.kind, MediaKind::video);
        QCOMPARE(m.name, u"clip.avi"_qs);
        QCOMPARE(m.mime, media_prep::mimeOf(path));
        QCOMPARE(m.size, QFileInfo(path).size());
        QVERIFY(m.thumb.isEmpty() && m.wave.isEmpty());
        // Zeros are also what a failed opening reports, so here they mean that the machine has no
        // decoder for the format.
        if (m.w == 0 && m.dur == 0)
            QSKIP("this machine's media backend cannot open a Motion-JPEG AVI");
        QCOMPARE(QSize(int(m.w), int(m.h)), QSize(64, 48));
        // Five frames at two per second last 2.5 seconds.
        QCOMPARE(m.dur, 2.5);
    }

    // A video that cannot be opened is still sent, only without dimensions and duration. The last
    // row uses a valid clip with no time to wait, so the result has to come from the timeout.
    void videoFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("not a video") << QByteArray(4096, '\x5a') << 8000;
        QTest::newRow("empty") << QByteArray() << 8000;
        QTest::newRow("no time to open") << mjpegAvi(64, 48, 5, 2) << 0;
    }
    void videoFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, waitMs);
        const QString path = src(u"bad.mp4"_qs);
        writeFile(path, bytes);
        const OutgoingMedia m = run(MediaPrep(_data.path(), media_prep::kDefaultMaxFileSize,
                                              {.videoOpen = std::chrono::milliseconds(waitMs)})
                                            .video(path))
                                        .value.value();
        QCOMPARE(m.kind, MediaKind::video);
        QCOMPARE(m.size, bytes.size());
        QCOMPARE(m.w, 0);
        QCOMPARE(m.h, 0);
        QCOMPARE(m.dur, 0.0);
    }

    // Levels are in decibels with 0 as full scale, and the result has 48 bars of one byte. Louder
    // input is held at 255. Very quiet input, negative infinity and NaN all give 8, so no bar
    // drops to zero.
    void wave_data()
    {
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<QByteArray>("expected");
        constexpr double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("empty") << QList<double>{} << QByteArray();
        QTest::newRow("one loud reading") << QList<double>{0} << bars({{48, 255}});
        QTest::newRow("louder than full scale") << QList<double>{6} << bars({{48, 255}});
        QTest::newRow("one quiet reading") << QList<double>{-60} << bars({{48, 8}});
        QTest::newRow("half way") << QList<double>{-25} << bars({{48, 97}});
        QTest::newRow("far below the floor") << QList<double>{-200} << bars({{48, 8}});
        QTest::newRow("silence as -inf") << QList<double>{-inf} << bars({{48, 8}});
        QTest::newRow("no reading") << QList<double>{std::nan("")} << bars({{48, 8}});
        // Five readings over 48 bars: the first ten bars see the first reading.
        QTest::newRow("fewer readings than bars") << QList<double>{0, -60, -60, -60, -60} << bars({{10, 255}, {38, 8}});
        // With 100 readings for 48 bars, each bar covers about two. Only the last reading is loud,
        // so only the last bar may rise.
        QList<double> spike(100, -90.0);
        spike[99] = 0;
        QTest::newRow("peak of the last bucket") << spike << bars({{47, 8}, {1, 255}});
        // Each bar covers one silent and one loud reading. The full bars expected below show that
        // the loudest reading is taken; an average would come out lower.
        QList<double> alternating;
        for (int i = 0; i < 96; ++i)
            alternating << (i % 2 ? 0.0 : -90.0);
        QTest::newRow("peak wins within a bucket") << alternating << bars({{48, 255}});
    }
    void wave()
    {
        QFETCH(QList<double>, levels);
        QFETCH(QByteArray, expected);
        const QString text = media_prep::encodeWave(levels);
        QCOMPARE(QByteArray::fromBase64(text.toLatin1()), expected);
        // 48 bytes in Base64 take 48 / 3 × 4 = 64 characters, without padding.
        if (!expected.isEmpty())
            QCOMPARE(text.size(), 64);
    }

    // A file in the outgoing folder is removed only if it is old enough and not in the list of
    // queued paths. The fresh file is not queued and stays because of its age.
    void cleanupKeepsQueuedFiles()
    {
        QTemporaryDir data;
        MediaPrep p(data.path());
        const QDir out(p._outDir());
        // No directory yet: nothing to do, and no error.
        testwait::finish(p.cleanup());
        QVERIFY(!out.exists());

        QVERIFY(out.mkpath(u"."_qs));
        QVERIFY(out.mkpath(u"nested"_qs));
        // The age is set after the content is written, because writing would reset the
        // modification time.
        const auto make = [&](const QString &name, std::chrono::hours age) {
            const QString path = out.filePath(name);
            writeFile(path, "x");
            setAge(path, age);
            return path;
        };
        // 23 and 25 hours lie on either side of the age limit, with room for the time that the
        // test itself takes.
        const QString fresh = make(u"fresh.jpg"_qs, 23h);
        const QString old = make(u"old.jpg"_qs, 25h);
        const QString queued = make(u"queued.m4a"_qs, 30h);
        const QString queuedPng = make(u"pasted.png"_qs, 48h);
        // Lies in a subfolder and is older than all the others, but the cleanup looks only at
        // files directly in the outgoing folder.
        const QString nested = make(u"nested/old.jpg"_qs, 50h);

        // Queued paths as the outbox row may spell them.
        testwait::finish(p.cleanup({data.path() + u"/outgoing/./queued.m4a"_qs, queuedPng, u"/elsewhere/x.jpg"_qs}));
        QVERIFY(QFileInfo::exists(fresh));
        QVERIFY(!QFileInfo::exists(old));
        // The queued path was spelled with "/./" in it, so this file survives only if paths are
        // normalised before they are compared.
        QVERIFY(QFileInfo::exists(queued));
        QVERIFY(QFileInfo::exists(queuedPng));
        QVERIFY(QFileInfo::exists(nested));

        // Once no message needs them, the next start removes them.
        testwait::finish(p.cleanup());
        // The same two files are gone after a call without a list, which shows that their age
        // alone would have removed them before.
        QVERIFY(!QFileInfo::exists(queued));
        QVERIFY(!QFileInfo::exists(queuedPng));
        QVERIFY(QFileInfo::exists(fresh));
    }
};

// Starts a core application without a window system, which is enough for decoding pictures and
// painting on a QImage.
QTEST_GUILESS_MAIN(TestMediaPrep)
#include "tst_media_prep.moc"
