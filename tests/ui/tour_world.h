#pragma once
// The screen tour's world: the local test server's demo world with the chats a user of a
// few weeks would have added (photos, a voice note, a file, replies, a reaction and a pin,
// a group of the user's own, saved messages, a long shared history, devices, a blocked
// user), made once the user's account exists.

#include "details/details_rig.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tour {

// A small landscape: sky, sun, two hills and a lake, so that photos look like photos.
inline QByteArray sceneJpeg(int hue, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    const qreal w = size.width(), h = size.height();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv(hue, 110, 235));
    sky.setColorAt(0.7, QColor::fromHsv((hue + 25) % 360, 45, 255));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 190));
    p.drawEllipse(QPointF(w * 0.72, h * 0.28), h * 0.08, h * 0.08);
    QPainterPath far;
    far.moveTo(0, h * 0.62);
    far.cubicTo(w * 0.25, h * 0.36, w * 0.45, h * 0.6, w * 0.68, h * 0.44);
    far.cubicTo(w * 0.85, h * 0.34, w, h * 0.5, w, h * 0.52);
    far.lineTo(w, h);
    far.lineTo(0, h);
    p.setBrush(QColor::fromHsv((hue + 150) % 360, 55, 150));
    p.drawPath(far);
    QPainterPath near;
    near.moveTo(0, h * 0.78);
    near.cubicTo(w * 0.3, h * 0.6, w * 0.6, h * 0.86, w, h * 0.7);
    near.lineTo(w, h);
    near.lineTo(0, h);
    p.setBrush(QColor::fromHsv((hue + 120) % 360, 95, 95));
    p.drawPath(near);
    p.setBrush(QColor::fromHsv(205, 90, 190));
    p.drawRect(QRectF(0, h * 0.9, w, h * 0.1));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 85);
    return bytes;
}

inline qint64 idOf(const QJsonObject &message) { return message.value(QStringLiteral("id")).toInteger(); }

// What the tour adds to the demo world once the user's account exists.
struct World {
    testserver::TestServer::DemoWorld demo;
    qint64 me = 0;
    qint64 alice = 0; // the private chat the demo world greets newcomers in
    qint64 vera = 0;  // the private chat with Vera Lind: every kind of message
    qint64 trip = 0;  // a group of the user's own
    qint64 saved = 0;
    qint64 promo = 0;   // a blocked user
    SharedSeed walks;   // a group with a long shared history
    qint64 albumId = 0; // Vera's two photos
    qint64 boldId = 0;  // the user's last line, with Vera's reaction
};

inline World seedTour(testserver::TestServer &s, const testserver::TestServer::DemoWorld &demo, qint64 me)
{
    World w;
    w.demo = demo;
    w.me = me;
    const qint64 vera = demo.vera;
    w.alice = s.privateChat(demo.alice, me);
    w.vera = s.privateChat(vera, me);
    s.sendMessage(vera, w.vera, QStringLiteral("Morning! Are we still on for the lake trail on Saturday?"));
    const qint64 plan = idOf(s.sendMessage(me, w.vera,
                                           QStringLiteral("Yes! Meet at the station at 8:00, we take "
                                                          "the 8:20 train")));
    const QString a = s.addFile(sceneJpeg(200, {640, 427}), QStringLiteral("top.jpg"), QStringLiteral("image/jpeg"));
    const QString b = s.addFile(sceneJpeg(20, {640, 427}), QStringLiteral("lake.jpg"), QStringLiteral("image/jpeg"));
    testserver::OutgoingMessage album;
    album.text = QStringLiteral("The view from the top last time");
    album.media = QJsonArray{mediaJson(QStringLiteral("photo"), a, QStringLiteral("top.jpg"),
                                       QStringLiteral("image/jpeg"), 52000, 640, 427),
                             mediaJson(QStringLiteral("photo"), b, QStringLiteral("lake.jpg"),
                                       QStringLiteral("image/jpeg"), 48000, 640, 427)};
    w.albumId = idOf(s.sendMessage(vera, w.vera, album));
    const QString note = s.addFile(QByteArray(4000, 'v'), QStringLiteral("voice.m4a"), QStringLiteral("audio/mp4"));
    testserver::OutgoingMessage voice;
    QJsonObject noteMedia = mediaJson(QStringLiteral("voice"), note, QStringLiteral("voice.m4a"),
                                      QStringLiteral("audio/mp4"), 4000, 0, 0, 7);
    // A spoken sentence: syllables rising and falling, short pauses between words.
    QByteArray wave(64, 0);
    for (int i = 0; i < wave.size(); ++i)
        wave[i] = char(i % 11 == 10 ? 12
                                    : 40 + int(180 * std::abs(std::sin(i * 0.7)) * (0.6 + 0.4 * std::sin(i * 0.13))));
    noteMedia.insert(QStringLiteral("wave"), QString::fromLatin1(wave.toBase64()));
    voice.media = QJsonArray{noteMedia};
    s.sendMessage(vera, w.vera, voice);
    testserver::OutgoingMessage reply;
    reply.text = QStringLiteral("Wow, that light! Bring the big lens this time");
    reply.replyTo = w.albumId;
    s.sendMessage(me, w.vera, reply);
    const QString map
            = s.addFile(QByteArray(2048, 'x'), QStringLiteral("trail-map.pdf"), QStringLiteral("application/pdf"));
    testserver::OutgoingMessage file;
    file.text = QStringLiteral("Here is the route");
    file.media = QJsonArray{mediaJson(QStringLiteral("file"), map, QStringLiteral("trail-map.pdf"),
                                      QStringLiteral("application/pdf"), 248000)};
    s.sendMessage(vera, w.vera, file);
    s.sendMessage(vera, w.vera, QStringLiteral("Forecast looks good: https://weather.example/lake-trail"));
    testserver::OutgoingMessage bold;
    bold.text = QStringLiteral("Perfect, see you there");
    bold.entities = QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("bold")},
                                           {QStringLiteral("offset"), 0},
                                           {QStringLiteral("length"), 7}}};
    w.boldId = idOf(s.sendMessage(me, w.vera, bold));
    s.react(vera, w.boldId, QStringLiteral("👍"));
    s.pinMessage(me, plan, true);
    s.markRead(vera, w.vera, w.boldId);
    s.setOnline(vera, true);

    w.trip = s.createGroup(me, QStringLiteral("Weekend trip"), {demo.alice, demo.boris, vera});
    s.setRole(me, w.trip, vera, QStringLiteral("admin"));
    s.sendMessage(demo.alice, w.trip, QStringLiteral("I can bring the tent"));
    s.sendMessage(demo.boris, w.trip, QStringLiteral("I'll drive, four seats"));
    s.sendMessage(me, w.trip, QStringLiteral("Great, that's all of us then"));

    w.saved = s.privateChat(me, me);
    s.sendMessage(me, w.saved, QStringLiteral("Packing list: tent, stove, headlamp, rain jacket"));

    w.promo = s.createUser(QStringLiteral("Promo Bot"), QStringLiteral("promo_bot")).userId;
    s.setBlocked(me, w.promo, true);
    s.addDevice(me, QStringLiteral("Pixel 8"));
    s.addDevice(me, QStringLiteral("Work laptop"));
    w.walks = seedShared(s, me, 12);
    return w;
}

} // namespace tour
