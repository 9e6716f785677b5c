/*
 * Gives tests of the details screens their pages and their data. The details pages are registered
 * for real, while a request for the media viewer is only recorded, so a test can inspect what a
 * screen asked for without a viewer opening. The seeding half uploads a few files, then posts
 * messages whose media JSON refers to them by id, and returns the totals a test can compare with
 * what the screens list. Files are shared between many messages, so a file id does not identify a
 * message here.
 */
#pragma once
// The chat details pages against the local test server: the pages rig with a registry
// of its own (so a test sees which page a screen asks for), and a group whose history
// holds pictures, files, links and voice notes.

#include "../chats/pages_rig.h"

#include "ui/page_registry.h"
#include "ui/screens/details/details_pages.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

struct DetailsRig : PagesRig {
    explicit DetailsRig(int width = 1000) : PagesRig(width)
    {
        details::registerPages(registry);
        // Finishes at once with an empty result, so a caller that awaits the viewer goes straight
        // on. The handler captures `this`, so the rig must stay at one address.
        registry.add<pages::MediaViewer>(
                [this](QWidget *, UiContext, pages::MediaViewer page) -> QCoro::Task<std::any> {
                    viewers.append(page);
                    co_return std::any();
                });
        // The context keeps a pointer to the registry, so pages added later are found too.
        r->context.pages = &registry;
    }

    pages::Registry registry;
    QList<pages::MediaViewer> viewers; // what the viewer was asked to show
};

inline QByteArray jpegBytes(const QColor &color, QSize size = {64, 48})
{
    QImage img(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    img.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 90);
    return bytes;
}

inline QJsonObject mediaJson(const QString &kind, const QString &fileId, const QString &name, const QString &mime,
                             qint64 size, int w = 0, int h = 0, double dur = 0)
{
    QJsonObject m{{QStringLiteral("kind"), kind},
                  {QStringLiteral("file_id"), fileId},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("size"), size},
                  {QStringLiteral("mime"), mime}};
    // Zero means "not given": the key is left out instead of being sent as 0, so a document
    // carries no w, h or dur.
    if (w)
        m.insert(QStringLiteral("w"), w);
    if (h)
        m.insert(QStringLiteral("h"), h);
    if (dur > 0)
        m.insert(QStringLiteral("dur"), dur);
    if (kind == u"voice") {
        // Fixed bars between 0 and 30: the values run 0, 6, 12, 18, 24, 30, then wrap to 5. Being
        // the same on each run, they keep the drawn wave repeatable.
        QByteArray wave(48, 0);
        for (int i = 0; i < 48; ++i)
            wave[i] = char((i * 37) % 31);
        m.insert(QStringLiteral("wave"), QString::fromLatin1(wave.toBase64()));
    }
    return m;
}

// A group of Anna's with this client's user in it, and `perKind` messages of each shared
// kind, interleaved: pictures (every seventh an album of two photos and a video), files,
// links (every fifth a bare "www." one) and voice notes.
struct SharedSeed {
    qint64 chat = 0;
    qint64 anna = 0;
    // Counts messages, so an album adds one here but three to `pictures`.
    QHash<QString, int> messages; // per filter
    int pictures = 0;             // grid tiles
};

inline SharedSeed seedShared(testserver::TestServer &s, qint64 me, int perKind)
{
    SharedSeed seed;
    seed.anna = s.createUser(QStringLiteral("Anna Petrova")).userId;
    seed.chat = s.createGroup(seed.anna, QStringLiteral("Photo walks"), {me});
    QList<QString> photos;
    // Six hues 60 degrees apart make neighbouring tiles tell apart by colour.
    for (int h = 0; h < 6; ++h)
        photos.append(s.addFile(jpegBytes(QColor::fromHsv(h * 60, 150, 220)), QStringLiteral("p.jpg"),
                                QStringLiteral("image/jpeg")));
    const QString doc = s.addFile(QByteArray(2048, 'x'), QStringLiteral("doc.pdf"), QStringLiteral("application/pdf"));
    const QString note = s.addFile(QByteArray(4000, 'v'), QStringLiteral("voice.m4a"), QStringLiteral("audio/mp4"));
    const QStringList kinds{QStringLiteral("photo"), QStringLiteral("video"), QStringLiteral("gif")};
    for (int i = 0; i < perKind; ++i) {
        testserver::OutgoingMessage pic;
        const QString photo = photos[i % photos.size()];
        // With perKind 8 the albums fall on i = 0 and 7, which gives 2 × 3 + 6 = 12 tiles from 8
        // messages.
        if (i % 7 == 0) {
            pic.media = QJsonArray{mediaJson(QStringLiteral("photo"), photo, QStringLiteral("a.jpg"),
                                             QStringLiteral("image/jpeg"), 900, 64, 48),
                                   mediaJson(QStringLiteral("photo"), photos[(i + 1) % photos.size()],
                                             QStringLiteral("b.jpg"), QStringLiteral("image/jpeg"), 900, 64, 48),
                                   mediaJson(QStringLiteral("video"), photo, QStringLiteral("c.mp4"),
                                             QStringLiteral("video/mp4"), 90000, 64, 48, 12)};
            seed.pictures += 3;
        } else {
            // i = 1 is a video, 2 a gif, 3 a photo. Only the video gets a duration and a video
            // type; its file is still one of the JPEGs.
            const QString kind = kinds[i % 3];
            pic.media = QJsonArray{
                    mediaJson(kind, photo, QStringLiteral("m.jpg"),
                              kind == u"video" ? QStringLiteral("video/mp4") : QStringLiteral("image/jpeg"), 900, 64,
                              48, kind == u"video" ? 7 : 0)};
            seed.pictures += 1;
        }
        s.sendMessage(seed.anna, seed.chat, pic);

        testserver::OutgoingMessage file;
        file.text = QStringLiteral("Report %1").arg(i);
        // All rows share one stored document; the name and the stated size change with i so that
        // rows can be told apart.
        file.media = QJsonArray{mediaJson(QStringLiteral("file"), doc, QStringLiteral("report-%1.pdf").arg(i),
                                          QStringLiteral("application/pdf"), 2048 + i)};
        s.sendMessage(seed.anna, seed.chat, file);

        s.sendMessage(seed.anna, seed.chat,
                      i % 5 == 0 ? QStringLiteral("Trail map www.trails.example/%1\nsee you there").arg(i)
                                 : QStringLiteral("Photos from walk %1: https://walks.example/p/%1").arg(i));

        testserver::OutgoingMessage voice;
        // Durations run from 3 to 22 seconds and start over at i = 20.
        voice.media = QJsonArray{mediaJson(QStringLiteral("voice"), note, QStringLiteral("voice.m4a"),
                                           QStringLiteral("audio/mp4"), 4000, 0, 0, 3 + i % 20)};
        s.sendMessage(seed.anna, seed.chat, voice);
    }
    // Each round posts one message of each kind, so the four filters have equal totals.
    for (const char *f : {"media", "files", "links", "voice"})
        seed.messages[QString::fromLatin1(f)] = perKind;
    return seed;
}
inline SharedSeed seedShared(PagesRig &p, int perKind) { return seedShared(p.server(), p.me(), perKind); }
