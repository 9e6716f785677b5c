/*
 * Lets the user change two photo preferences and see or clear the space taken by downloaded media.
 * The constructor builds the rows without texts; refresh fills in the texts and values from the
 * preferences, the client and _cacheSize, and runs again after a toggle, a language change or a
 * measurement. _measure asks the file manager for the size and stores it in _cacheSize, and clear
 * asks the user, empties the cache and then measures again. Both coroutines can outlive the page,
 * so they hold it through a QPointer.
 */
#include "data_settings_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/files.h"
#include "core/format.h"
#include "core/prefs.h"
#include "settings_rules.h"
#include "ui/language.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menu_row.h"
#include "ui/widgets/section_texts.h"

#include <QPointer>
#include <QVBoxLayout>

namespace settings {

DataSettingsScreen::DataSettingsScreen(const UiContext &ctx, QWidget *parent) : SurfacePage(parent), _ctx(ctx)
{
    setObjectName(QStringLiteral("dataSettings"));
    PageColumn page = pageColumn(this, {});
    _bar = page.bar;
    QVBoxLayout *col = page.column;
    // Adds a section title without text and remembers it in _titles. refresh addresses the titles
    // by index, so the order of these calls matters: 0 is the download section, 1 the storage
    // section.
    auto title = [this, col] {
        auto *t = shared::SectionText::title({});
        _titles.append(t);
        col->addWidget(t);
    };
    title();
    _photos = new SwitchRow(QStringLiteral("autoPhotos"));
    col->addWidget(_photos);
    _compress = new SwitchRow(QStringLiteral("compressPhotos"));
    col->addWidget(_compress);
    title();
    _size = new shared::MenuRow({QStringLiteral("sd_card"), {}, {}, {}});
    _size->setObjectName(QStringLiteral("cacheSize"));
    col->addWidget(_size);
    // The click runs clear as a spawned task, since it waits for an answer and for the deletion.
    _clear = new shared::MenuRow({QStringLiteral("cleaning_services"), {}, {}, {}},
                                 [this] { app::spawn(QStringLiteral("async"), clear()); });
    _clear->setObjectName(QStringLiteral("clearCache"));
    col->addWidget(_clear);
    _limit = shared::SectionText::hint({});
    _limit->setObjectName(QStringLiteral("fileLimit"));
    col->addWidget(_limit);
    col->addStretch(1);

    // The row only requests a change. The preference is written first and refresh then reads it
    // back, so the switch shows the stored value; without a client nothing is stored and it
    // returns to on.
    connect(_photos, &SwitchRow::toggleRequested, this, [this](bool on) {
        if (Prefs *p = prefs())
            p->setAutoPhotos(on);
        refresh();
    });
    connect(_compress, &SwitchRow::toggleRequested, this, [this](bool on) {
        if (Prefs *p = prefs())
            p->setCompressPhotos(on);
        refresh();
    });
    // Texts are set nowhere but in refresh, so calling it again is enough to translate the open
    // page.
    ui::followLanguage(this, [this] { refresh(); });
    refresh();
    app::spawn(QStringLiteral("async"), _measure());
}

Prefs *DataSettingsScreen::prefs() const { return _ctx.client ? _ctx.client->prefs() : nullptr; }

void DataSettingsScreen::refresh()
{
    Prefs *p = prefs();
    _bar->setTitle(format::tr(QStringLiteral("Данные и память"), QStringLiteral("Data and storage")));
    _titles[0]->setText(format::tr(QStringLiteral("Автозагрузка"), QStringLiteral("Automatic download")));
    _titles[1]->setText(format::tr(QStringLiteral("Память устройства"), QStringLiteral("Device storage")));
    _photos->setTexts(format::tr(QStringLiteral("Фото"), QStringLiteral("Photos")),
                      format::tr(QStringLiteral("показывать сразу, без нажатия"),
                                 QStringLiteral("show right away, without tapping")));
    // Without preferences both switches show on.
    _photos->setOn(!p || p->autoPhotos());
    _compress->setTexts(
            format::tr(QStringLiteral("Сжимать фото при отправке"), QStringLiteral("Compress photos when sending")),
            format::tr(QStringLiteral("быстрее отправка, меньше трафика"),
                       QStringLiteral("faster uploads, less data")));
    _compress->setOn(!p || p->compressPhotos());
    // The current spec is taken, changed and set again, which keeps the icon given in the
    // constructor.
    shared::MenuRowSpec size = _size->spec();
    size.title = format::tr(QStringLiteral("Скачанные фото, видео и файлы"),
                            QStringLiteral("Downloaded photos, videos and files"));
    size.value = cacheValue(_cacheSize);
    _size->setSpec(size);
    shared::MenuRowSpec clear = _clear->spec();
    clear.title = format::tr(QStringLiteral("Очистить скачанное"), QStringLiteral("Clear downloads"));
    clear.subtitle = format::tr(QStringLiteral("сообщения останутся; файлы скачаются снова, когда понадобятся"),
                                QStringLiteral("messages stay; files download again when needed"));
    _clear->setSpec(clear);
    // Without a client the hint falls back to 2147483648 bytes, that is 2^31 or 2 GiB, one more
    // than a 32-bit int holds, hence the LL suffix.
    _limit->setText(fileLimitText(_ctx.client ? _ctx.client->maxFileSize() : 2147483648LL));
}

QCoro::Task<> DataSettingsScreen::_measure()
{
    QPointer<DataSettingsScreen> self(this);
    FileManager *files = _ctx.fileManager();
    if (!files)
        co_return;
    QPointer<FileManager> guardFiles(files);
    qint64 total = 0;
    try {
        // The listing runs on a worker thread; the UI goes on meanwhile.
        QCoro::Task<qint64> measuring = files->cacheSize();
        total = co_await std::move(measuring);
    } catch (const std::exception &e) {
        // A failed measurement is logged and _cacheSize keeps its earlier value.
        app::logError(QStringLiteral("async"), QString::fromUtf8(e.what()));
        co_return;
    }
    // The page may have been destroyed during the wait, so no member is touched before this check.
    if (!self)
        co_return;
    self->_cacheSize = total;
    self->refresh();
}

QCoro::Task<> DataSettingsScreen::clear()
{
    QPointer<DataSettingsScreen> self(this);
    QPointer<FileManager> files(_ctx.fileManager());
    QCoro::Task<bool> asking
            = common::confirm(this, format::tr(QStringLiteral("Очистить"), QStringLiteral("Clear")),
                              format::tr(QStringLiteral("Очистить скачанное?"), QStringLiteral("Clear downloads?")),
                              common::ConfirmOptions{clearConfirmText(_cacheSize), nullptr, false});
    const bool yes = co_await std::move(asking);
    // The file manager is checked here as well, because it may have gone while the question was
    // open.
    if (!yes || !files)
        co_return;
    // Deleting runs on a worker; the image cache and the version are the UI thread's,
    // after it. Leaving the page meanwhile still clears.
    QCoro::Task<void> clearing = files->clearCache();
    co_await std::move(clearing);
    if (!self)
        co_return;
    QCoro::Task<> measuring = self->_measure();
    co_await std::move(measuring);
    // Checked again because measuring was another wait. The toast is left out when the page exists
    // but is hidden.
    if (self && self->isVisible())
        common::toast(self, format::tr(QStringLiteral("Готово"), QStringLiteral("Done")));
}

} // namespace settings
