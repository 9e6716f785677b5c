// Saving an attachment: the free-name rule, the exclusive creation that never overwrites
// (an existing file, a dangling link), and the whole flow with its toasts, cancelling and
// a view that has gone, where the folder dialog starts and that the menu asking for the
// copy has left the window before it opens.

#include "../chats/chats_rig.h"
#include "../conversation/toast_rig.h"

#include "core/app.h"
#include "ui/screens/flows/save_media.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/timings.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace flows;

namespace {

// Creates the file or replaces its content; the bytes are on disk once f is destroyed at the
// return. A failed open marks the test as failed but leaves just this helper, not the caller.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so comparing with non-empty bytes also proves that
// the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Works upwards from the name rule to the copy and then the whole flow. The flow takes its folder
// question as a FolderChooser, so most cases answer it with a small coroutine; chooseFolder(),
// with the real dialog, is tested by itself.
class TestSaveMedia : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }

    void numberedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("second");
        QTest::newRow("extension") << "photo.jpg"
                                   << "photo (1).jpg";
        QTest::newRow("no extension") << "report"
                                      << "report (1)";
        // The number goes before the last dot, so "archive.tar.gz" splits into "archive.tar" and
        // "gz".
        QTest::newRow("only the last extension") << "archive.tar.gz"
                                                 << "archive.tar (1).gz";
        QTest::newRow("a leading dot is no extension") << ".bashrc"
                                                       << ".bashrc (1)";
        // The part after the dot is empty, but the dot itself is kept behind the number.
        QTest::newRow("a trailing dot") << "notes."
                                        << "notes (1).";
    }
    // Number 0 is the unchanged name, which lets a search for a free name count up from 0 and try
    // the wanted name first.
    void numberedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, second);
        QCOMPARE(numberedName(name, 0), name);
        QCOMPARE(numberedName(name, 1), second);
    }

    void takenNamesMoveOnNeverOverwriting()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("source.bin"));
        writeFile(src, "new content");
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        writeFile(out + QStringLiteral("/photo.jpg"), "old 0");
        writeFile(out + QStringLiteral("/photo (1).jpg"), "old 1");
        // A link pointing nowhere: opening it for writing would create its target elsewhere.
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.jpg"));
        // QFileInfo::exists() reports false for a link whose target is missing, so a check of that
        // kind would take this name for free. Creating the file exclusively fails on the link
        // itself.
        QVERIFY(QFile::link(elsewhere, out + QStringLiteral("/photo (2).jpg")));

        // Names 0 and 1 are taken by files and 2 by the link, so the copy must land on "photo
        // (3).jpg".
        const QString saved = copyToFreeName(src, out, QStringLiteral("photo.jpg"));
        QCOMPARE(saved, out + QStringLiteral("/photo (3).jpg"));
        QCOMPARE(readFile(saved), QByteArray("new content"));
        QCOMPARE(readFile(out + QStringLiteral("/photo.jpg")), QByteArray("old 0"));
        QCOMPARE(readFile(out + QStringLiteral("/photo (1).jpg")), QByteArray("old 1"));
        // Nothing was written through the link.
        QVERIFY(!QFileInfo::exists(elsewhere));
        // Twice the same name without extension: report, then report (1).
        QCOMPARE(copyToFreeName(src, out, QStringLiteral("report")), out + QStringLiteral("/report"));
        QCOMPARE(copyToFreeName(src, out, QStringLiteral("report")), out + QStringLiteral("/report (1)"));
        // A source that cannot be read fails and leaves nothing.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 copyToFreeName(dir.filePath(QStringLiteral("missing")), out, QStringLiteral("x.txt")));
        // The failed copy must not leave an empty destination behind, which would also occupy the
        // name for a later attempt.
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/x.txt")));
    }

    void savesALocalFileWithItsToasts()
    {
        ToastRig rig;
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("local.jpg"));
        writeFile(src, "picture");
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        Media m;
        m.kind = MediaKind::photo;
        // Backslashes and a drive colon are ordinary characters in a Unix file name but separators
        // on Windows; the flow must drop them on either.
        m.name = QStringLiteral("..\\..\\C:evil.exe");
        m.localPath = src;
        QString asked;
        FolderChooser chooser = [&](QWidget *, QString title) -> QCoro::Task<std::optional<QString>> {
            asked = title;
            co_return out;
        };
        await(saveMediaFile(rig.home, {}, m, chooser));
        // The exact cleaned name is not fixed by the test; it is read back from the folder and
        // reused below. Hidden files are listed because a name that begins with dots would
        // otherwise be missed.
        const QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 1);
        QVERIFY(!files.first().contains(u'\\') && !files.first().contains(u':'));
        // The dialog's title must show the cleaned name, the one the file really gets, not the
        // name that came with the media.
        QCOMPARE(asked, QStringLiteral("Where to save “") + files.first() + QStringLiteral("”"));
        QCOMPARE(rig.toast(), QStringLiteral("Saved: ") + out + u'/' + files.first());
        QCOMPARE(readFile(out + u'/' + files.first()), QByteArray("picture"));
    }

    void nothingWithoutASourceAndNoToastWhenCancelledOrGone()
    {
        ToastRig rig;
        QTemporaryDir dir;
        // Counts the questions, to tell "never asked" from "asked and cancelled"; both leave the
        // toast empty.
        int asked = 0;
        FolderChooser cancel = [&](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
            ++asked;
            co_return std::nullopt;
        };
        // No file id and no local file: no dialog, no toast.
        Media none;
        // The path is set but no file was written there, which must count as having no local file.
        none.localPath = dir.filePath(QStringLiteral("gone.jpg"));
        await(saveMediaFile(rig.home, {}, none, cancel));
        QCOMPARE(asked, 0);
        QVERIFY(rig.toast().isEmpty());
        // A cancelled dialog shows nothing.
        Media local;
        // No name is set on this media; the copy further down is expected as "a.txt", taken from
        // the local path.
        local.localPath = dir.filePath(QStringLiteral("a.txt"));
        writeFile(*local.localPath, "a");
        await(saveMediaFile(rig.home, {}, local, cancel));
        QCOMPARE(asked, 1);
        QVERIFY(rig.toast().isEmpty());
        // The view that asked went while the dialog was open: the file is saved, no toast.
        auto *view = new QWidget(rig.home);
        view->show();
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        // Deletes the view in the middle of the flow, which then resumes with its first argument
        // gone and must still finish the copy.
        FolderChooser closeView = [&](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
            delete view;
            co_return out;
        };
        await(saveMediaFile(view, {}, local, closeView));
        QVERIFY(QFileInfo::exists(out + QStringLiteral("/a.txt")));
        QVERIFY(rig.toast().isEmpty());
        // A folder that cannot take the file: "Could not save the file".
        FolderChooser missing = [&](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
            // This folder is never created, so the copy fails. The toast was empty just before, so
            // the text checked next belongs to this step.
            co_return dir.filePath(QStringLiteral("no/such/folder"));
        };
        await(saveMediaFile(rig.home, {}, local, missing));
        QCOMPARE(rig.toast(), QStringLiteral("Could not save the file"));
    }

    // The folder dialog starts in the user's download folder, else at home; never in the
    // program's working folder.
    void dialogStartsInTheDownloadFolder_data()
    {
        QTest::addColumn<bool>("downloads");
        QTest::newRow("a download folder") << true;
        QTest::newRow("none: home") << false;
    }
    void dialogStartsInTheDownloadFolder()
    {
        QFETCH(bool, downloads);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Restores the environment on every way out, including the early return of a failed check,
        // so that later tests do not run with a home that has been removed.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", QFile::encodeName(home.path()));
        // On Linux, Qt looks up the user's folders in user-dirs.dirs under this directory.
        // Pointing it into the empty temporary home keeps the real user's settings from naming
        // another download folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        if (downloads)
            QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Downloads")));
        // Canonical paths are compared because the temporary directory may itself lie behind a
        // symbolic link.
        const QString expected
                = QDir(downloads ? home.filePath(QStringLiteral("Downloads")) : home.path()).canonicalPath();
        // If the working folder were the expected one, a dialog that wrongly started there would
        // pass unnoticed.
        QVERIFY(QDir::currentPath() != expected);
        QCOMPARE(QDir(startFolder()).canonicalPath(), expected);

        ToastRig rig;
        // The task is held here so that the question stays open while the dialog is inspected; it
        // is moved into await() after the dialog has been rejected.
        std::optional<QCoro::Task<std::optional<QString>>> asking;
        asking.emplace(chooseFolder(rig.home, QStringLiteral("Where to save “a.txt”")));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = rig.root.findChild<QFileDialog *>()));
        QCOMPARE(QDir(dialog->directory().absolutePath()).canonicalPath(), expected);
        dialog->reject();
        // Rejecting the dialog must come back as "no folder", not as an empty path.
        QCOMPARE(await(std::move(*asking)), std::optional<QString>());
    }

    // The menu that asked for the copy has gone from the window, and the window has been
    // drawn without it, when the folder dialog opens.
    void theMenuIsGoneWhenTheDialogOpens()
    {
        // With animations the menu takes time to leave, which is the case where a dialog could
        // open over its remains.
        common::setAnimationsEnabled(true);
        const auto still = qScopeGuard([] { common::setAnimationsEnabled(false); });
        ToastRig rig;
        // A window that is not exposed gets no paint events, and the count below depends on them.
        QVERIFY(QTest::qWaitForWindowExposed(&rig.root));
        QTemporaryDir dir;
        Media local;
        local.name = QStringLiteral("notes.txt");
        local.localPath = dir.filePath(QStringLiteral("notes.txt"));
        writeFile(*local.localPath, "notes");

        // Counts the window's paints once the menu has left the screen.
        struct Paints : QObject {
            QWidget *window = nullptr;
            bool menuGone = false;
            int after = 0;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                // Installed on the application, the filter sees events of every object, so it
                // counts paints of this window and its descendants alone. The isWidgetType() test
                // comes first because it makes the cast valid.
                if (e->type() == QEvent::Paint && menuGone && o->isWidgetType()
                    && (o == window || window->isAncestorOf(static_cast<QWidget *>(o))))
                    ++after;
                // Returning false lets the event go on to its receiver; the filter just counts.
                return false;
            }
        } paints;
        paints.window = &rig.root;
        qApp->installEventFilter(&paints);
        // The starting values fail the checks at the end, so a chooser that never ran cannot pass.
        bool asked = false, menuShown = true;
        int paintedBefore = -1;
        FolderChooser chooser = [&](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
            asked = true;
            menuShown = false;
            for (auto *m : rig.root.findChildren<menus::MenuRoute *>())
                menuShown |= m->isVisible();
            // The count is taken at the moment of asking; paints that come later prove nothing.
            paintedBefore = paints.after;
            co_return std::nullopt;
        };
        menus::showContextMenuThen(
                rig.home, QPointF(100, 100),
                {{QStringLiteral("download"), QStringLiteral("Save as…"),
                  [&] { app::spawn(QStringLiteral("test"), saveMediaFile(rig.home, {}, local, chooser)); }}},
                {}, {});
        menus::MenuRoute *menu = nullptr;
        QTRY_VERIFY((menu = rig.root.findChild<menus::MenuRoute *>()));
        // The menu counts as gone when its object is destroyed, not when it is hidden. Connected
        // before the tap, so the signal cannot be missed.
        QObject::connect(menu, &QObject::destroyed, &paints, [&paints] { paints.menuGone = true; });
        menu->tapRow(0);
        QTRY_VERIFY(asked);
        QVERIFY(!menuShown);
        // At least one paint fell between the menu's destruction and the question. Had the chooser
        // run before the menu was destroyed, the count would still be 0.
        QVERIFY(paintedBefore > 0);
    }
};

// The tests need a QApplication for their widgets, which this macro creates. The moc file is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSaveMedia)
#include "tst_save_media.moc"
