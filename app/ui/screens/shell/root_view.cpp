#include "ui/screens/shell/root_view.h"

#include "core/app.h"
#include "core/client.h"
#include "core/files.h"
#include "core/format.h"
#include "core/prefs.h"
#include "platform/windows_native.h"
#include "ui/language.h"
#include "ui/nav.h"
#include "ui/screens/chats/chats_pages.h"
#include "ui/screens/conversation/conversation_pages.h"
#include "ui/screens/details/details_pages.h"
#include "ui/screens/media/media_pages.h"
#include "ui/screens/settings/settings_pages.h"
#include "ui/screens/shell/theme_fade.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/shared_views.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QScreen>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace shell {

QCoro::Task<> startClient(QClient *client)
{
    QPointer<QClient> alive(client);
    try {
        co_await client->init();
    } catch (...) {
        app::logError(QStringLiteral("init"), std::current_exception());
        if (alive)
            alive->failStart();
    }
}

namespace {
QString &ownTranslationsDir()
{
    static QString dir;
    return dir;
}
QTranslator *&qtTexts()
{
    static QTranslator *t = nullptr;
    return t;
}
} // namespace

void setQtTranslationsDir(const QString &dir) { ownTranslationsDir() = dir; }

QString qtTranslationsFile() { return qtTexts() ? qtTexts()->filePath() : QString(); }

void applyLanguage(const QString &code)
{
    L::setLanguage(code);
    if (QTranslator *old = std::exchange(qtTexts(), nullptr)) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    if (L::lang() == u"ru") {
        auto t = std::make_unique<QTranslator>();
        const QStringList dirs{ownTranslationsDir(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
        for (const QString &dir : dirs) {
            if (!dir.isEmpty() && t->load(QStringLiteral("qtbase_ru"), dir)) {
                QCoreApplication::installTranslator(t.get());
                qtTexts() = t.release();
                break;
            }
        }
    }
    ui::LanguageNotifier::instance()->announce();
}

} // namespace shell

QuorvelApp::QuorvelApp(QClient *client, Prefs *prefs, ShellServices services, shell::Timings timings,
                       common::Timings uiTimings, QWidget *parent)
    : QWidget(parent),
      _client(client),
      _prefs(prefs),
      _theme(new theme::ThemeService(this)),
      _nav(new Nav(this)),
      _root(new common::RootView(this)),
      _uiTimings(uiTimings)
{
    setObjectName(QStringLiteral("quorvelApp"));
    setWindowTitle(QStringLiteral("Quorvel"));
    if (prefs)
        _theme->bindPrefs(prefs);
    _nav->setRootStack(_root->stack());
    _ctx.client = client;
    _ctx.theme = _theme;
    _ctx.timings = &_uiTimings;
    _root->setTimings(_ctx.timings);
    _ctx.nav = _nav;
    _ctx.sentSound = services.sentSound;
    // The system knows the foreground window once the desktop services registered ours.
    _ctx.isForeground = [self = QPointer<QuorvelApp>(this)] {
        if (WindowsNative::window())
            return WindowsNative::isForeground();
        return QGuiApplication::applicationState() == Qt::ApplicationActive && self && self->window()->isActiveWindow();
    };
    chats::registerPages(_pages);
    conversation::registerPages(_pages);
    details::registerPages(_pages);
    media::registerPages(_pages);
    settings::registerPages(_pages);
    _ctx.pages = &_pages;

    // Pictures are decoded at the size they are drawn, so the decoded-image cache holds
    // what the largest screen can show; it follows screens plugged in and out.
    const auto boundImages = [] {
        QSize largest;
        for (const QScreen *screen : QGuiApplication::screens()) {
            const QSize px = (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize();
            if (qint64(px.width()) * px.height() > qint64(largest.width()) * largest.height())
                largest = px;
        }
        ImageCache::setProcessBound(media_tiles::imageCacheBytes(largest));
    };
    boundImages();
    connect(qApp, &QGuiApplication::screenAdded, this, boundImages);
    connect(qApp, &QGuiApplication::screenRemoved, this, boundImages);

    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(_root);
    _shell = new Shell(_ctx, std::move(services), timings);
    _root->setHome(_shell);

    // The shell makes its own pages again in a new language; every other page retranslates
    // itself in place through the same announcement.
    ui::followLanguage(_shell, [shell = _shell] { shell->retranslate(); });
    // The old look fades into the new one.
    _fade = new shell::ThemeFade(this);
    connect(_theme, &theme::ThemeService::aboutToRepaint, _fade, &shell::ThemeFade::capture);
    connect(_theme, &theme::ThemeService::changed, _fade, &shell::ThemeFade::start);
    if (prefs)
        connect(prefs, &Prefs::keyChanged, this, &QuorvelApp::followPrefs);
}

QuorvelApp::~QuorvelApp() = default;

void QuorvelApp::followPrefs(const QString &key)
{
    // Theme, accent and text size reach the theme service by themselves; only the
    // language is the root's. Other keys are read by their views where they act.
    if (key == u"language")
        shell::applyLanguage(_prefs->language());
}
