// The toolkit's own texts (a text field's menu, the file dialog) in a Russian interface:
// the program's copy of the translations first, the installed ones after it, English again
// once the language is. Under wine QUORVEL_DEPLOYED_TRANSLATIONS names the deployed
// program's folder, whose copy must load as it is.
#include "ui/screens/shell/root_view.h"

#include "core/format.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Where Debian keeps the translations; under wine the same folder through drive Z.
QString installedDir()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Z:/usr/share/qt6/translations");
#else
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

QString undoText() { return QCoreApplication::translate("QLineEdit", "&Undo"); }

bool russian(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

} // namespace

class TstQtTranslations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        shell::setQtTranslationsDir(QString());
        shell::applyLanguage(QStringLiteral("en"));
    }

    void ownCopyComesFirst_data()
    {
        QTest::addColumn<bool>("ownCopy");
        QTest::newRow("the program's copy") << true;
        QTest::newRow("none of its own: the installed ones") << false;
    }
    void ownCopyComesFirst()
    {
        QFETCH(bool, ownCopy);
        const QString installed = QDir(installedDir()).filePath(QStringLiteral("qtbase_ru.qm"));
        if (!QFile::exists(installed))
            QSKIP("no installed Russian translations of the toolkit here");
        QTemporaryDir own;
        QVERIFY(own.isValid());
        if (ownCopy)
            QVERIFY(QFile::copy(installed, own.filePath(QStringLiteral("qtbase_ru.qm"))));
        shell::setQtTranslationsDir(own.path());

        shell::applyLanguage(QStringLiteral("ru"));
        const QString from = QFileInfo(shell::qtTranslationsFile()).canonicalPath();
#ifdef Q_OS_WIN
        // The toolkit of the Windows build has no installed translations to fall back on.
        if (!ownCopy) {
            QVERIFY(from.isEmpty());
            return;
        }
#endif
        QCOMPARE(from, QFileInfo(ownCopy ? own.path() : installedDir()).canonicalFilePath());
        QVERIFY2(russian(undoText()), qPrintable(undoText()));

        shell::applyLanguage(QStringLiteral("en"));
        QVERIFY(shell::qtTranslationsFile().isEmpty());
        QCOMPARE(undoText(), QStringLiteral("&Undo"));
    }

    void switchingBackAndForthKeepsOneTranslator()
    {
        if (!QFile::exists(QDir(installedDir()).filePath(QStringLiteral("qtbase_ru.qm"))))
            QSKIP("no installed Russian translations of the toolkit here");
        shell::setQtTranslationsDir(installedDir());
        for (int i = 0; i < 3; ++i)
            shell::applyLanguage(QStringLiteral("ru"));
        QVERIFY(russian(undoText()));
        shell::applyLanguage(QStringLiteral("en"));
        // A translator left over from an earlier switch would still answer in Russian.
        QCOMPARE(undoText(), QStringLiteral("&Undo"));
    }

    void deployedFolderLoads()
    {
        const QString deployed = qEnvironmentVariable("QUORVEL_DEPLOYED_TRANSLATIONS");
        if (deployed.isEmpty())
            QSKIP("no deployed program folder given");
        shell::setQtTranslationsDir(deployed);
        shell::applyLanguage(QStringLiteral("ru"));
        QCOMPARE(QFileInfo(shell::qtTranslationsFile()).canonicalPath(), QFileInfo(deployed).canonicalFilePath());
        QVERIFY2(russian(undoText()), qPrintable(undoText()));
        qInfo("toolkit texts in Russian from %s: %s", qPrintable(shell::qtTranslationsFile()), qPrintable(undoText()));
    }
};

QTEST_MAIN(TstQtTranslations)
#include "tst_qt_translations.moc"
