// Keyboard focus across the whole program (the root view, the shell, the real client and
// the local test server): the field a page is about comes up focused, pages without one
// leave the search alone, and Tab never leaves the topmost card or page for what lies
// under it.
#include "shell_rig.h"

#include "core/chat_controller.h"
#include "ui/nav.h"
#include "ui/screens/chats/chats_screen.h"
#include "ui/widgets/routes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>

using testserver::TestServer;

namespace {

enum class Opening {
    Welcome,       // a first start: the naming page
    EnterCode,     // "I already have an account" from the naming page
    ChatList,      // the chat layout alone
    NewChatWide,   // the header's "New message" button
    NewChatNarrow, // the floating button of the narrow list
    Chat,          // a conversation from the list
    ChatSearch,    // the conversation header's search
    EditMessage,   // editing an own message
};

// The widget named `name` holds the focus, itself or through a child.
bool holdsFocus(const QWidget *in, const QString &name)
{
    const QWidget *f = QApplication::focusWidget();
    for (; f && f != in; f = f->parentWidget())
        if (f->objectName() == name)
            return true;
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Opening)

class TestFocus : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> server;
    std::unique_ptr<AppRig> app;

    QWidget *view() const { return app->root.get(); }

    void startNamed(int width)
    {
        app->build(width);
        app->start();
        QTRY_VERIFY(app->client()->me().has_value());
        server->updateProfile(app->client()->me()->id, QJsonObject{{QStringLiteral("name"), QStringLiteral("Eve")}});
        QTRY_COMPARE(app->shell()->page(), shell::Page::Chats);
        QTRY_VERIFY(!app->client()->mainChats().isEmpty());
    }

    template<typename T = QWidget>
    T *shown(const QString &name) const
    {
        for (T *w : view()->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    void click(const QString &name)
    {
        QWidget *w = nullptr;
        QTRY_VERIFY((w = shown(name)));
        QTest::mouseClick(w, Qt::LeftButton);
    }

    qint64 openFirstChat()
    {
        const qint64 chatId = app->client()->mainChats().first().id;
        app->root->nav()->openChat(chatId);
        return chatId;
    }

    // Where Tab has to stay: the topmost modal route, else the top page of the narrow
    // stack, else the whole view.
    QWidget *topHolder() const
    {
        common::RouteStack *stack = app->root->root()->stack();
        if (stack->top() && stack->top() != stack->routes().first())
            return stack->top();
        if (!app->shell()->wideLayout() && app->shell()->narrowNav())
            return app->shell()->narrowNav()->top();
        return view();
    }

private Q_SLOTS:
    void initTestCase()
    {
        L::setLanguage(QStringLiteral("en"));
        common::setAnimationsEnabled(false);
    }
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
        server->seedDemo();
        app = std::make_unique<AppRig>(server.get());
    }
    void cleanup()
    {
        app.reset();
        server.reset();
    }

    void pages_data()
    {
        QTest::addColumn<Opening>("opening");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("focused");    // holds the focus once the page shows ("" none asked)
        QTest::addColumn<QString>("notFocused"); // must not hold it ("" none)
        QTest::addColumn<QString>("holder");     // objectName the Tab cycle stays in ("" the top route)

        QTest::newRow("welcome: name") << Opening::Welcome << 1000 << "name"
                                       << ""
                                       << "welcome";
        QTest::newRow("code entry card: code") << Opening::EnterCode << 1000 << "code"
                                               << ""
                                               << "";
        QTest::newRow("chat list: no search focus") << Opening::ChatList << 1000 << ""
                                                    << "listSearch"
                                                    << "";
        QTest::newRow("new chat card (wide): search") << Opening::NewChatWide << 1000 << "query"
                                                      << ""
                                                      << "";
        QTest::newRow("new chat page (narrow): no search focus") << Opening::NewChatNarrow << 600 << ""
                                                                 << "query"
                                                                 << "";
        QTest::newRow("chat (wide): composer") << Opening::Chat << 1000 << "qvComposerField"
                                               << ""
                                               << "";
        QTest::newRow("chat (narrow): composer") << Opening::Chat << 600 << "qvComposerField"
                                                 << ""
                                                 << "";
        QTest::newRow("chat search: field") << Opening::ChatSearch << 1000 << "searchField"
                                            << ""
                                            << "";
        QTest::newRow("message edit: composer") << Opening::EditMessage << 1000 << "qvComposerField"
                                                << ""
                                                << "";
    }
    void pages()
    {
        QFETCH(Opening, opening);
        QFETCH(int, width);
        QFETCH(QString, focused);
        QFETCH(QString, notFocused);
        QFETCH(QString, holder);

        if (opening == Opening::Welcome || opening == Opening::EnterCode) {
            app->build(width);
            app->start();
            QTRY_COMPARE(app->shell()->page(), shell::Page::Welcome);
        } else {
            startNamed(width);
        }
        QVERIFY(QTest::qWaitForWindowActive(view()));

        switch (opening) {
        case Opening::Welcome:
        case Opening::ChatList:
            break;
        case Opening::EnterCode:
            click(QStringLiteral("haveAccount"));
            QTRY_VERIFY(shown(QStringLiteral("enterCode")));
            break;
        case Opening::NewChatWide:
            click(QStringLiteral("newMessageWide"));
            QTRY_VERIFY(shown(QStringLiteral("newChat")));
            break;
        case Opening::NewChatNarrow:
            click(QStringLiteral("newMessageFab"));
            QTRY_VERIFY(shown(QStringLiteral("newChat")));
            break;
        case Opening::Chat:
            openFirstChat();
            break;
        case Opening::ChatSearch: {
            openFirstChat();
            QWidget *header = nullptr;
            QTRY_VERIFY((header = shown(QStringLiteral("chatHeader"))));
            QAbstractButton *search = header->findChild<QAbstractButton *>(QStringLiteral("searchInChat"));
            QVERIFY(search);
            // At once, before the composer's own focus has come: the search keeps the focus.
            QVERIFY(search->isVisible());
            QTest::mouseClick(search, Qt::LeftButton);
            break;
        }
        case Opening::EditMessage: {
            const qint64 chatId = openFirstChat();
            const QJsonObject sent = server->sendMessage(app->client()->me()->id, chatId, QStringLiteral("mine"));
            const qint64 id = qint64(sent.value(QStringLiteral("id")).toDouble());
            std::shared_ptr<ChatController> ctl = app->client()->controller(chatId);
            MessagePtr mine;
            QTRY_VERIFY([&] {
                for (const MessagePtr &m : ctl->messages())
                    if (m->id == id)
                        mine = m;
                return mine != nullptr;
            }());
            QTRY_VERIFY(holdsFocus(view(), QStringLiteral("qvComposerField")));
            // The focus elsewhere (the list) before the edit begins.
            shown(QStringLiteral("chatList"))->setFocus();
            QTRY_VERIFY(!holdsFocus(view(), QStringLiteral("qvComposerField")));
            ctl->setEditing(mine);
            break;
        }
        }

        if (!focused.isEmpty())
            QTRY_VERIFY2(holdsFocus(view(), focused),
                         qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                : QStringLiteral("(none)")));
        // What the change left for the event loop (a focus handed on) has run.
        for (int i = 0; i < 2; ++i)
            QCoreApplication::processEvents();
        if (!notFocused.isEmpty())
            QVERIFY(!holdsFocus(view(), notFocused));
        if (!focused.isEmpty())
            QVERIFY2(holdsFocus(view(), focused),
                     qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                            : QStringLiteral("(none)")));

        // Tab, and Shift+Tab, go round inside the topmost card or page.
        QWidget *inside = holder.isEmpty() ? topHolder() : shown(holder);
        QVERIFY(inside);
        for (const Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            for (int i = 0; i < 14; ++i) {
                QWidget *at = QApplication::focusWidget() ? QApplication::focusWidget() : inside;
                QTest::keyClick(at, Qt::Key_Tab, mods);
                QWidget *f = QApplication::focusWidget();
                QVERIFY2(!f || f == inside || inside->isAncestorOf(f),
                         qPrintable(QStringLiteral("%1 (%2) outside %3")
                                            .arg(f ? f->objectName() : QString(),
                                                 f ? QString::fromLatin1(f->metaObject()->className()) : QString(),
                                                 inside->objectName())));
            }
        }
    }
};

QTEST_MAIN(TestFocus)
#include "tst_focus.moc"
