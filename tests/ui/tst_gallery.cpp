// Renders every shared view in the light and the dark palette to PNG files for a person
// to look at, and checks a few pixels of each sheet. The files are written to
// "gallery/" beside this test's executable (build-<name>/tests/gallery/).
#include "gallery.h"
#include "ui/app_style.h"
#include "ui/ui_context.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/qr_view.h"
#include "ui/widgets/shared_views.h"

#include "core/format.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

using namespace shared;

namespace {

// Paints the page background under its children, in the palette of its subtree.
class Sheet : public QWidget {
protected:
    // The palette is looked up at paint time, so the override that renderSheet() sets after
    // buildGallery() has returned still decides the colour.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColors::of(this).background);
    }
};

// A one-line label painted by hand, so that its hint colour comes from the palette in force at its
// place in the tree when it is drawn.
class Caption : public QWidget {
public:
    explicit Caption(const QString &t) : _t(t) { setFixedHeight(18); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(theme::font(11));
        p.setPen(QColors::of(this).textHint);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, _t);
    }

private:
    QString _t;
};

// The wallpaper presets side by side.
class Wallpapers : public QWidget {
public:
    // The presets sit 56 apart and are 52 wide, which leaves 4 between neighbours: preset 1 covers
    // x 56 to 108, and the last ends at 332 of the 336. The 6 here and the 6 in the paint loop
    // must stay equal.
    Wallpapers() { setFixedSize(6 * 56, 48); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int i = 0; i < 6; ++i)
            theme::paintWallpaper(p, QRectF(i * 56, 0, 52, 48), QColors::of(this), i);
    }
};

// Returns an unparented widget for the caller to place in a layout; the items become its children
// as they are added. The closing stretch takes the spare width, so the items stay at the left at
// their own size.
QWidget *row(const QList<QWidget *> &items)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    for (QWidget *i : items)
        l->addWidget(i, 0, Qt::AlignVCenter);
    l->addStretch(1);
    return w;
}

// The other fields keep their defaults. The sheet uses id 0 with the sending state for a message
// still waiting to go out.
Message ownMessage(qint64 id, SendState state = SendState::sent)
{
    Message m;
    m.id = id;
    m.state = state;
    return m;
}

// The two marks are compared with message ids: for message 5 the sheet passes read 0 and delivered
// 5 to get the delivered tick, and 5 and 5 for the read one. Left at 0, both lie below the
// message.
Chat chatOf(const QString &type, qint64 read = 0, qint64 delivered = 0)
{
    Chat c;
    c.type = type;
    c.readOutboxMax = read;
    c.deliveredMax = delivered;
    return c;
}

// The caller owns the sheet. sheets() finds parts of it by type and object name and then reads
// their pixels, so the names boxOff, boxOn, fieldFocused and fieldError have to change in both
// places together.
QWidget *buildGallery()
{
    auto *sheet = new Sheet;
    auto *grid = new QVBoxLayout(sheet);
    // The margin also keeps the corner free of children, which lets sheets() read pixel (2, 2) as
    // plain background.
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(6);

    grid->addWidget(new Caption(QStringLiteral("AppLogo 96 / 72")));
    // The 96 logo has to come first: findChild() in sheets() takes the first AppLogo, and the
    // points probed there are laid out for that size.
    grid->addWidget(row({new AppLogo(96), new AppLogo(72)}));

    grid->addWidget(new Caption(QStringLiteral("Avatar: seeds 0-7, accent, saved, deleted, initials, online")));
    QList<QWidget *> avatars;
    // Name and size stay the same through the loop, so a difference between these avatars comes
    // from the seed.
    for (int seed = 0; seed < 8; ++seed) {
        AvatarSpec s;
        s.size = 44;
        s.seed = seed;
        s.name = QStringLiteral("Anna Petrova");
        avatars << new Avatar(s);
    }
    grid->addWidget(row(avatars));
    Chat saved;
    saved.type = QStringLiteral("saved");
    User deleted;
    deleted.id = 5;
    deleted.deleted = true;
    AvatarSpec accent;
    accent.size = 56;
    accent.seed = -1;
    accent.name = QStringLiteral("Quorvel Team");
    AvatarSpec online;
    online.size = 80;
    online.seed = 3;
    online.name = QStringLiteral("Boris");
    online.online = true;
    // Copied after online was set, so the small avatar keeps the dot, the seed and the name and
    // shows them at 30 instead of 80.
    AvatarSpec small = online;
    small.size = 30;
    const UiContext ui; // no client: nothing is known about users
    grid->addWidget(row({new Avatar(accent), Avatar::chat(ui, saved, 56), Avatar::user(ui, deleted, 56, true),
                         Avatar::user(ui, std::nullopt, 56), new Avatar(online), new Avatar(small)}));

    grid->addWidget(new Caption(QStringLiteral("CountBadge: 3, 128, 12345, muted, dot")));
    grid->addWidget(row({new CountBadge({3}), new CountBadge({128}), new CountBadge({12345}),
                         new CountBadge({7, true, false}), new CountBadge({25, false, true})}));

    grid->addWidget(new Caption(QStringLiteral("Ticks: failed, pending, single, delivered, read, saved")));
    const QColor meta = QColor::fromRgba(0xFF9A9AA5);
    grid->addWidget(row({new Ticks(ownMessage(1, SendState::failed), chatOf(QStringLiteral("private")), meta, 17),
                         new Ticks(ownMessage(0, SendState::sending), chatOf(QStringLiteral("private")), meta, 17),
                         new Ticks(ownMessage(5), chatOf(QStringLiteral("group")), meta, 17),
                         new Ticks(ownMessage(5), chatOf(QStringLiteral("private"), 0, 5), meta, 17),
                         new Ticks(ownMessage(5), chatOf(QStringLiteral("private"), 5, 5), meta, 17),
                         new Ticks(ownMessage(5), chatOf(QStringLiteral("saved")), meta, 17)}));

    grid->addWidget(SectionText::title(QStringLiteral("Section title")));
    grid->addWidget(
            SectionText::hint(QStringLiteral("A section hint explains the rows above it and wraps onto a second line"
                                             " when it is long enough to need one.")));
    grid->addWidget(new MenuRow({QStringLiteral("palette"), QStringLiteral("Appearance"),
                                 QStringLiteral("Theme, accent and chat background")},
                                [] {}));
    grid->addWidget(new MenuRow({QStringLiteral("language"), QStringLiteral("Language"), {}, QStringLiteral("English")},
                                [] {}));
    // The trailing true makes this the danger row, whose colour counts towards the danger pixels
    // that sheets() looks for.
    grid->addWidget(new MenuRow({QStringLiteral("delete"), QStringLiteral("Delete account"), {}, {}, true}, [] {}));

    grid->addWidget(new Caption(QStringLiteral("QrView 220, wallpapers, page bar, username field")));
    // The QR card is what carries the pure white count in the dark rows: 220 by 220 is 48400
    // pixels, so more than half of them may be dark modules before the count falls to 20000.
    grid->addWidget(row({new QrView(QStringLiteral("https://chat.example.test/u/anna")), new Wallpapers}));
    auto *bar = new common::PageBar(QStringLiteral("Settings"),
                                    {new common::IconButton(QStringLiteral("search"), QStringLiteral("Search"))});
    grid->addWidget(bar);
    auto *field = new QLineEdit;
    field->setFixedWidth(320);
    common::usernameDecoration(field, QStringLiteral("username"));
    grid->addWidget(field);

    grid->addWidget(new Caption(QStringLiteral("Check boxes off and on; text fields focused and with an error")));
    auto *off = new QCheckBox(QStringLiteral("Also delete for the other side"));
    off->setObjectName(QStringLiteral("boxOff"));
    auto *on = new QCheckBox(QStringLiteral("Sound"));
    on->setObjectName(QStringLiteral("boxOn"));
    on->setChecked(true);
    grid->addWidget(row({off, on}));
    auto *focused = new QLineEdit(QStringLiteral("Anna"));
    focused->setObjectName(QStringLiteral("fieldFocused"));
    focused->setFixedWidth(220);
    auto *wrong = new QLineEdit(QStringLiteral("an"));
    wrong->setObjectName(QStringLiteral("fieldError"));
    // Set before renderSheet() applies the style sheet. A property changed after a widget is
    // polished does not restyle it by itself; it would have to be polished again.
    wrong->setProperty("error", true);
    wrong->setFixedWidth(220);
    grid->addWidget(row({focused, wrong}));

    auto *empty = new EmptyState(QStringLiteral("forum"), QStringLiteral("No chats yet"),
                                 QStringLiteral("Find people by their username and start talking."));
    empty->setFixedHeight(260);
    grid->addWidget(empty);
    // The fixed width settles where the section hint wraps, and with it the height that
    // renderSheet() gets from the size hint.
    sheet->setFixedWidth(720);
    return sheet;
}

// Palette and style sheet go on before the size is taken, because fonts and padding from the style
// change the size hint. The widget stays shown and keeps its layout, so the caller can map child
// positions into the returned image.
QImage renderSheet(QWidget *w, const theme::Theme &t)
{
    theme::setPaletteOverride(w, t.c);
    w->setStyleSheet(t.styleSheet);
    // adjustSize() holds a top-level widget to a part of the screen, which this tall sheet can
    // exceed; the resize to the full size hint lifts that limit, so the lower rows are not
    // squeezed.
    w->adjustSize();
    w->resize(w->sizeHint());
    w->show();
    // A widget has the keyboard focus only inside the active window, so the activation comes
    // before setFocus(). Without it the focused field would show no accent outline.
    QApplication::setActiveWindow(w);
    if (auto *f = w->findChild<QLineEdit *>(QStringLiteral("fieldFocused")))
        f->setFocus();
    QCoreApplication::processEvents();
    // RGB32 has no transparency, so pixel() gives plain opaque values that compare directly with
    // the palette's rgb().
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Compares channel by channel, with the tolerance included and alpha ignored: against white, a
// tolerance of 10 takes channels from 245 up, and a tolerance of 0 asks for the exact colour.
bool near(QRgb a, QRgb b, int tol = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol
            && std::abs(qBlue(a) - qBlue(b)) <= tol;
}

// Looks at each pixel of the image, so the result depends on the size of the area. The callers
// compare it with thresholds well below the expected area instead of an exact number.
int count(const QImage &img, QRgb colour, int tol = 6)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += near(img.pixel(x, y), colour, tol) ? 1 : 0;
    return n;
}

} // namespace

class TstGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the data rows. One named font keeps text sizes from following the desktop's
    // setting, and with animations off a single round of events brings a route or toast to its
    // final look.
    void initTestCase()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        L::setLanguage(QStringLiteral("en"));
        common::setAnimationsEnabled(false);
        theme::installApplicationStyle();
        qInfo("gallery images go to %s", qPrintable(galleryDir()));
    }
    void sheets_data();
    void sheets();
    void overlays_data();
    void overlays();
};

// The accent is the index handed to buildTheme(). It also goes into the file name with the
// darkness, so two rows with the same pair would overwrite each other's image.
void TstGallery::sheets_data()
{
    QTest::addColumn<int>("accent");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << 0 << false;
    QTest::newRow("dark") << 0 << true;
    QTest::newRow("blue light") << 1 << false;
    QTest::newRow("violet dark") << 3 << true;
}

void TstGallery::sheets()
{
    QFETCH(int, accent);
    QFETCH(bool, dark);
    const theme::Theme t = theme::buildTheme(accent, dark);
    // The sheet has no parent, so the pointer deletes it, also when a failed QVERIFY returns
    // early.
    std::unique_ptr<QWidget> sheet(buildGallery());
    const QImage img = renderSheet(sheet.get(), t);
    const QString name
            = QStringLiteral("%1/views-%2-%3.png").arg(galleryDir()).arg(accent).arg(dark ? u"dark" : u"light");
    // Saved before the pixel checks, so a failing run still leaves the image to look at.
    QVERIFY(img.save(name));
    QVERIFY(near(img.pixel(2, 2), t.c.background.rgb(), 1));
    // The logo, the accent avatar and the badges carry the accent.
    QVERIFY(count(img, t.c.accent.rgb(), 2) > 2000);
    // Danger row, failed tick; online dot; white QR card.
    QVERIFY(count(img, t.c.danger.rgb(), 10) > 20);
    QVERIFY(count(img, t.c.online.rgb(), 6) > 30);
    QVERIFY(count(img, 0xFFFFFFFF, 0) > 20000);
    // The first logo: accent fill at its left edge, white ring stroke right of its centre.
    auto *logo = sheet->findChild<AppLogo *>();
    // Widget coordinates are used as image pixels from here on, which holds while the device pixel
    // ratio is 1.
    const QPoint o = logo->mapTo(sheet.get(), QPoint(0, 0));
    // Both points lie at half the height of the 96 logo: x 6 is just inside the left edge, x 60 is
    // 12 right of the centre.
    QVERIFY(near(img.pixel(o + QPoint(6, 48)), t.c.accent.rgb()));
    QVERIFY(near(img.pixel(o + QPoint(60, 48)), 0xFFFFFFFF, 10));

    // The checked box is accent with its mark in onAccent; the unchecked one is empty.
    auto boxRect = [&](const char *name) {
        auto *b = sheet->findChild<QCheckBox *>(QString::fromLatin1(name));
        QStyleOptionButton opt;
        // The style needs the box's rectangle, state and font to place the indicator. Its answer
        // is relative to the check box, hence the shift into sheet coordinates.
        opt.initFrom(b);
        return b->style()
                ->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, b)
                .translated(b->mapTo(sheet.get(), QPoint()));
    };
    const QRect on = boxRect("boxOn");
    // Cut down to the indicator, so accent from the rest of the sheet cannot make up the count.
    const QImage onBox = img.copy(on);
    QVERIFY(count(onBox, t.c.accent.rgb(), 2) > 100);
    // The mark is a few thin, smoothed strokes, so a small count with a wide tolerance is enough
    // to show that it was drawn.
    QVERIFY(count(onBox, t.c.onAccent.rgb(), 16) >= 8);
    QVERIFY(near(img.pixel(boxRect("boxOff").center()), t.c.background.rgb(), 1));
    // Focused: an accent outline; with an error: a danger outline.
    auto edge = [&](const char *name) {
        auto *f = sheet->findChild<QLineEdit *>(QString::fromLatin1(name));
        // The leftmost column at half height is on the border and away from the rounded corners.
        return img.pixel(f->mapTo(sheet.get(), QPoint(0, f->height() / 2)));
    };
    // Checked apart from the colour, so a lost focus is not mistaken for a wrong outline.
    QVERIFY(sheet->findChild<QLineEdit *>(QStringLiteral("fieldFocused"))->hasFocus());
    QVERIFY(near(edge("fieldFocused"), t.c.accent.rgb(), 40));
    QVERIFY(near(edge("fieldError"), t.c.danger.rgb(), 60));
}

void TstGallery::overlays_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("wide");
    QTest::newRow("light wide") << false << true;
    QTest::newRow("dark wide") << true << true;
    QTest::newRow("light narrow") << false << false;
    QTest::newRow("dark narrow") << true << false;
}

// One root goes through page, menu, confirmation and choice list in turn. The menu and the
// confirmation are closed before the next step, because the checks and closes go by the top of the
// stack.
void TstGallery::overlays()
{
    QFETCH(bool, dark);
    QFETCH(bool, wide);
    const QColors c = theme::buildTheme(0, dark).c;
    common::RootView root;
    // Set on the root, so the routes and toasts opened inside it take the same palette as the
    // page.
    theme::setPaletteOverride(&root, c);
    root.setStyleSheet(theme::buildTheme(0, dark).styleSheet);
    root.resize(wide ? QSize(1000, 700) : QSize(420, 760));
    auto *home = new QWidget;
    auto *hl = new QVBoxLayout(home);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(new common::PageBar(QStringLiteral("Chats")));
    hl->addWidget(new EmptyState(QStringLiteral("forum"), QStringLiteral("No chats yet")), 1);
    root.setHome(home);
    root.show();

    // A card (wide) or a full page (narrow) with a bar, then a context menu and a toast.
    auto *page = new QWidget;
    auto *pl = new QVBoxLayout(page);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(new common::PageBar(QStringLiteral("Privacy")));
    pl->addWidget(SectionText::title(QStringLiteral("Who can see")));
    pl->addWidget(new MenuRow(
            {QStringLiteral("visibility"), QStringLiteral("Last seen"), {}, QStringLiteral("Everybody")}, [] {}));
    pl->addStretch(1);
    common::openPageThen(home, page, 560, {});
    QCoreApplication::processEvents();
    const QImage card = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString kind = QStringLiteral("%1-%2").arg(dark ? u"dark" : u"light").arg(wide ? u"wide" : u"narrow");
    QVERIFY(card.save(QStringLiteral("%1/page-%2.png").arg(galleryDir(), kind)));
    // The point is in the bottom left corner, outside the card. A black 45 % barrier takes a grey
    // of 255 down to about 140, but one of 24 only to about 13, so a dark row has no drop of 40 to
    // look for.
    if (wide) {
        // The 45 % barrier darkens the corner; the card is the surface colour.
        QVERIFY(qGray(card.pixel(3, 690)) < qGray(c.background.rgb()) - 40 || dark);
        QVERIFY(near(card.pixel(500, 350), c.background.rgb(), 2) || near(card.pixel(500, 350), c.surface.rgb(), 2));
    }

    menus::ReactionOptions r;
    r.onReaction = [](const QString &) {};
    r.currentReaction = QStringLiteral("👍");
    r.onMoreReactions = [] {};
    menus::showContextMenuThen(page, QPointF(wide ? 600 : 60, 200),
                               {{QStringLiteral("reply"), QStringLiteral("Reply"), {}, false},
                                {QStringLiteral("content_copy"), QStringLiteral("Copy text"), {}, false},
                                {QStringLiteral("push_pin"), QStringLiteral("Pin"), {}, false},
                                {QStringLiteral("delete"), QStringLiteral("Delete"), {}, true}},
                               r, {});
    common::toast(page, QStringLiteral("Link copied"));
    QCoreApplication::processEvents();
    const QImage menu = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(menu.save(QStringLiteral("%1/menu-%2.png").arg(galleryDir(), kind)));
    // The toast is not a route, so the menu is still on top of the stack here.
    auto *m = qobject_cast<menus::MenuRoute *>(root.stack()->top());
    QVERIFY(m);
    // Half the width less 8 from the centre is 8 inside the right edge, at half height, where the
    // card's own colour shows beside the labels.
    QVERIFY(near(menu.pixel(m->cardRect().center().toPoint() + QPoint(int(m->cardRect().width() / 2) - 8, 0)),
                 c.raised.rgb(), 3));
    // The snack bar's fixed colour at its left end.
    QVERIFY(near(menu.pixel(22, root.height() - 12 - 24), dark ? 0xFF2C2C31 : 0xFF26262B, 2));
    m->close();

    common::confirmThen(home, QStringLiteral("Delete"), QStringLiteral("Delete chat?"),
                        {.text = QStringLiteral("The history will be deleted for you."), .danger = true}, [](bool) {});
    QCoreApplication::processEvents();
    QVERIFY(root.grab().toImage().save(QStringLiteral("%1/confirm-%2.png").arg(galleryDir(), kind)));
    common::closeRoute(root.stack()->top());

    // The value type is spelled out because neither the braced options nor the empty callback lets
    // the compiler deduce it.
    menus::showChoiceSheetThen<QString>(
            home,
            {{QStringLiteral("system"), QStringLiteral("brightness_auto"), QStringLiteral("System")},
             {QStringLiteral("light"), QStringLiteral("light_mode"), QStringLiteral("Light")},
             {QStringLiteral("dark"), QStringLiteral("dark_mode"), QStringLiteral("Dark")}},
            QStringLiteral("Theme"), QStringLiteral("dark"), {});
    QCoreApplication::processEvents();
    QVERIFY(root.grab().toImage().save(QStringLiteral("%1/choice-%2.png").arg(galleryDir(), kind)));

    // A toast while the choice is open: in the narrow layout it sits above the sheet.
    common::toast(home, QStringLiteral("Theme changed"));
    QCoreApplication::processEvents();
    const QImage over = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(over.save(QStringLiteral("%1/choice-toast-%2.png").arg(galleryDir(), kind)));
    // Read after the events have run, when the toast has its place. The rectangle is used in root
    // coordinates, the same as the pixels of the grabbed image.
    const QRect bar = root.toasts()->barGeometry();
    QVERIFY(near(over.pixel(bar.left() + 6, bar.center().y()), dark ? 0xFF2C2C31 : 0xFF26262B, 2));
    if (!wide) {
        auto *sheet = root.stack()->top();
        QCOMPARE(sheet->kind(), common::Route::Kind::Sheet);
        QVERIFY(bar.bottom() < sheet->contentRect().top());
    }
}

QTEST_MAIN(TstGallery)
#include "tst_gallery.moc"
