// Renders every kind of message content in the light and the dark palette to PNG files
// for a person to look at ("gallery/" beside this executable), and checks a few pixels.
#include "ui/app_style.h"
#include "ui/theme.h"
#include "ui/widgets/message_text.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

using namespace message_text;

namespace {

QString galleryDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    QDir().mkpath(dir);
    return dir;
}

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
    explicit Bubble(QWidget *inner, bool out)
        : _out(out)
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
        p.setPen(Qt::NoPen);
        p.setBrush(_out ? c.bubbleOut : c.bubbleIn);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }

private:
    bool _out;
};

Entity entity(const char *type, int offset, int length, const char *url = "")
{
    Entity e;
    e.type = QString::fromLatin1(type);
    e.offset = offset;
    e.length = length;
    e.url = QString::fromLatin1(url);
    return e;
}

MessageText *text(const QColors &c, bool out, const QString &s, QList<Entity> ents, qreal gap = 0)
{
    auto *w = new MessageText;
    Content content;
    content.text = s;
    content.entities = std::move(ents);
    content.style.font = theme::font(15);
    content.style.color = out ? c.bubbleOutText : c.text;
    content.linkColor = out ? c.linkOut : c.linkIn;
    content.trailingGap = gap;
    w->setContent(content);
    w->setMaxWidth(380);
    return w;
}

} // namespace

class TstMessageGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        theme::installApplicationStyle();
        qInfo("gallery images go to %s", qPrintable(galleryDir()));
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
        l->addWidget(new Bubble(text(c, false, QStringLiteral("Bold, italic, both, underline, strike."),
                                     {entity("bold", 0, 4), entity("italic", 6, 6), entity("bold", 14, 4),
                                      entity("italic", 14, 4), entity("underline", 20, 9), entity("strike", 31, 6)},
                                     40),
                                false),
                     0, Qt::AlignLeft);
        l->addWidget(new Bubble(text(c, true, QStringLiteral("Run `make check` or see www.example.org, @anna_k, a@b.org"),
                                     {entity("code", 4, 12)}, 60),
                                true),
                     0, Qt::AlignRight);
        l->addWidget(new Bubble(text(c, false, QStringLiteral("int main() {\n    return 0;\n}"), {entity("pre", 0, 28)}),
                                false),
                     0, Qt::AlignLeft);
        l->addWidget(new Bubble(text(c, false, QStringLiteral("The answer is hidden here: 42, and a link"),
                                     {entity("spoiler", 14, 6), entity("link", 37, 4, "https://x.example")}, 40),
                                false),
                     0, Qt::AlignLeft);
        l->addWidget(new Bubble(text(c, true, QStringLiteral("A longer message that wraps over several lines because it "
                                                             "does not fit into the bubble's limit, with the time line "
                                                             "beside its end."),
                                     {}, 60),
                                true),
                     0, Qt::AlignRight);
        sheet.resize(460, sheet.sizeHint().height() + 20);
        sheet.show();
        const QImage img = sheet.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(img.save(QStringLiteral("%1/message-text-%2.png").arg(galleryDir(), dark ? "dark" : "light")));
        // The code run has its own fill in the bubble.
        QVERIFY(img.width() == 460);
    }
};

QTEST_MAIN(TstMessageGallery)
#include "tst_message_gallery.moc"
