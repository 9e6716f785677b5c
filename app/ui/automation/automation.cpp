/*
 * Lets an outside program drive and inspect the running interface over a local socket. Each
 * request is one line of JSON: onReadable cuts the lines, handle parses one and looks its command
 * up in the table, and the command function fills the reply object or throws a Failure, which
 * handle turns into an error reply. The commands find widgets by object name, send them synthetic
 * Qt events, or read state through the hooks given to the constructor. Since events are delivered
 * synchronously, their handlers may delete widgets or run the event loop, which is why pointers
 * are guarded across such calls.
 */
#include "ui/automation/automation.h"

#include "core/chat_controller.h"
#include "core/client.h"
#include "core/message_kinds.h"
#include "platform/audio_recorder.h"
#include "ui/nav.h"
#include "ui/screens/conversation/message_row.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/photo_button.h"
#include "ui/widgets/ticks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace automation {

namespace {

// A microphone that hears a steady 440 Hz tone, in 40 ms pieces of 16-bit mono PCM.
class ToneCapture : public AudioCapture {
public:
    ToneCapture()
    {
        connect(&_timer, &QTimer::timeout, this, [this] {
            // A 25th of a second: 1764 frames at 44100 Hz, which makes 3528 bytes in mono.
            const int frames = _rate / 25;
            QByteArray pcm(frames * 2 * _channels, Qt::Uninitialized);
            auto *out = reinterpret_cast<qint16 *>(pcm.data());
            // `_n` runs on from one piece to the next, so the wave has no jump at the joints. At
            // 440 Hz a piece holds 17.6 periods, and starting each piece from zero would click.
            for (int i = 0; i < frames; ++i, ++_n) {
                const auto s = qint16(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * double(_n) / _rate)));
                // Each channel gets the same sample, interleaved frame by frame.
                for (int c = 0; c < _channels; ++c)
                    *out++ = s;
            }
            Q_EMIT data(pcm);
        });
    }
    voice::PcmFormat start(int sampleRate, int channels) override
    {
        // A rate or channel count of zero or less falls back to 44100 Hz mono. The returned format
        // states what is really delivered, so the caller should use it rather than its own
        // request.
        _rate = sampleRate > 0 ? sampleRate : 44100;
        _channels = channels > 0 ? channels : 1;
        _timer.start(40);
        voice::PcmFormat f;
        f.sampleRate = _rate;
        f.channels = _channels;
        return f;
    }
    void stop() override { _timer.stop(); }

private:
    QTimer _timer;
    qint64 _n = 0;
    int _rate = 44100;
    int _channels = 1;
};

// Thrown by commands and helpers to end a request; the message becomes the `error` field of the
// reply.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QString str(const QJsonObject &r, const char *key) { return r.value(QLatin1String(key)).toString(); }

// Searches all windows of the application, not just the main one, for an exact object name. Hidden
// widgets are left out when `visibleOnly` is set.
QList<QWidget *> widgetsNamed(const QString &name, bool visibleOnly)
{
    QList<QWidget *> out;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name && (!visibleOnly || top->isVisible()))
            out.append(top);
        for (QWidget *w : top->findChildren<QWidget *>(name))
            if ((!visibleOnly || w->isVisible()) && !out.contains(w))
                out.append(w);
    }
    return out;
}

// Resolves the widget a request means: `name`, the zero-based `index` among the matches (0 by
// default), and `visible`, which has to be false to reach hidden widgets. It throws rather than
// return null, so callers use the result unchecked.
QWidget *widget(const QJsonObject &r)
{
    const QString name = str(r, "name");
    const bool visibleOnly = r.value(QLatin1String("visible")).toBool(true);
    const QList<QWidget *> found = widgetsNamed(name, visibleOnly);
    const int index = r.value(QLatin1String("index")).toInt(0);
    if (index < 0 || index >= found.size())
        throw Failure(QStringLiteral("no widget \"%1\" #%2").arg(name).arg(index).toStdString());
    return found[index];
}

bool editable(QWidget *w)
{
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w);
}

// Keys go where the user's would: a compound field (a search box) hands them to its editor.
QWidget *target(const QJsonObject &r)
{
    if (r.contains(QLatin1String("name"))) {
        QWidget *w = widget(r);
        if (editable(w))
            return w;
        // The order matters: a declared focus proxy wins over a search through the children, and a
        // widget with neither gets the keys itself.
        if (QWidget *proxy = w->focusProxy())
            return proxy;
        for (QWidget *child : w->findChildren<QWidget *>())
            if (editable(child) && child->isVisible())
                return child;
        return w;
    }
    // Without a name the keys go to whatever has the focus now, so the result depends on the
    // requests before this one.
    if (QWidget *w = QApplication::focusWidget())
        return w;
    throw Failure("nothing has the keyboard focus");
}

// Returns the text as the widget stores it: a label's may contain rich text markup, while the text
// editors give plain text. Other kinds of widget give an empty string.
QString textOf(QWidget *w)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *t = qobject_cast<QTextEdit *>(w))
        return t->toPlainText();
    if (auto *t = qobject_cast<QPlainTextEdit *>(w))
        return t->toPlainText();
    return {};
}

void mouseClick(QWidget *w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    // Qt widgets ignore mouse events while disabled, so without this check the click would do
    // nothing and still be reported as done.
    if (!w->isEnabled())
        throw Failure("the widget is disabled");
    // Any event sent below can delete the widget, for instance a button that closes its own
    // dialog. The guard is tested after each step before `w` is used again.
    QPointer<QWidget> guard(w);
    // A click in a window that is not active makes it active first, as a window manager does.
    if (QWidget *window = w->window(); !window->isActiveWindow()) {
        // Activation is only a request to the window system; processing events gives it a chance
        // to take effect before the press.
        window->activateWindow();
        QCoreApplication::processEvents();
    }
    if (!guard)
        return;
    const QPointF local(at);
    const QPointF global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    if (!guard)
        return;
    // As the window system does on this platform, the right button's press also asks for
    // the widget's context menu (views that open theirs from contextMenuEvent).
    if (button == Qt::RightButton) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, global.toPoint(), Qt::NoModifier);
        QApplication::sendEvent(w, &menu);
        if (!guard)
            return;
    }
    // The last argument is the set of buttons still held, which is empty once this one is up,
    // whereas the press lists its own button there.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void keyChord(QWidget *w, int key, Qt::KeyboardModifiers mods, const QString &text)
{
    QPointer<QWidget> guard(w);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    // The press alone may have destroyed the widget, as Escape can do in a dialog.
    if (!guard)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

// Finds the Qt key code for a typed character. Letters ignore case, so both `b` and `B` give Key_B
// and the caller adds Shift.
int keyForChar(QChar c)
{
    const QChar u = c.toUpper();
    if (u >= u'A' && u <= u'Z')
        return Qt::Key_A + (u.unicode() - u'A');
    if (c >= u'0' && c <= u'9')
        return Qt::Key_0 + (c.unicode() - u'0');
    if (c == u' ')
        return Qt::Key_Space;
    // For the remaining printable ASCII characters Qt's key codes equal the character codes: `?`
    // is 0x3f and so is Key_Question. Anything else gets Key_unknown, and only the event's text
    // carries the character.
    return c.unicode() < 0x7f && c.isPrint() ? c.unicode() : int(Qt::Key_unknown);
}

// These words are part of the replies. Delivered and saved messages share one word, so a client
// cannot tell the two apart.
QString ticksName(shared::TickKind k)
{
    switch (k) {
    case shared::TickKind::None:
        return QStringLiteral("none");
    case shared::TickKind::Failed:
        return QStringLiteral("failed");
    case shared::TickKind::Pending:
        return QStringLiteral("pending");
    case shared::TickKind::Single:
        return QStringLiteral("single");
    case shared::TickKind::DoubleDelivered:
    case shared::TickKind::DoubleSaved:
        return QStringLiteral("delivered");
    case shared::TickKind::DoubleRead:
        return QStringLiteral("read");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new kind is not handled above.
    return QStringLiteral("none");
}

// Picks the window a user would see in front: a modal dialog, then a popup, then another visible
// dialog that has a parent, and otherwise the main window, which may be null.
QWidget *topWindow(QWidget *main)
{
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    if (QWidget *popup = QApplication::activePopupWidget(); popup && popup->isVisible())
        return popup;
    // A dialog opened as a window of its own over the main window.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != main && top->isVisible() && qobject_cast<QDialog *>(top) && top->parentWidget())
            return top;
    return main;
}

// ---- the commands (protocol in the header) ------------------------------------------------

void runFind(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    const QList<QWidget *> all = widgetsNamed(str(r, "name"), r.value(QLatin1String("visible")).toBool(true));
    const int index = r.value(QLatin1String("index")).toInt(0);
    // Counts all matches whatever the index. With two matches and index 3 the reply has count 2
    // and found false, and is still a success, so a client can poll for a widget that has yet to
    // appear.
    out.insert(QStringLiteral("count"), int(all.size()));
    QWidget *w = index >= 0 && index < all.size() ? all[index] : nullptr;
    out.insert(QStringLiteral("found"), w != nullptr);
    if (w) {
        out.insert(QStringLiteral("visible"), w->isVisible());
        out.insert(QStringLiteral("enabled"), w->isEnabled());
        out.insert(QStringLiteral("text"), textOf(w));
        out.insert(QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className()));
        out.insert(QStringLiteral("width"), w->width());
        out.insert(QStringLiteral("height"), w->height());
        if (auto *photo = qobject_cast<common::PhotoButton *>(w))
            out.insert(QStringLiteral("photoId"), photo->photoId());
    }
}

// Lists the object names of visible widgets that start with `prefix`; an empty prefix lists them
// all. The names are not made unique.
void runNames(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    const QString prefix = str(r, "prefix");
    QJsonArray names;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QWidget *w : top->findChildren<QWidget *>())
            if (w->isVisible() && !w->objectName().isEmpty() && w->objectName().startsWith(prefix))
                names.append(w->objectName());
    out.insert(QStringLiteral("names"), names);
}

void runClick(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    QWidget *w = widget(r);
    QPoint at = w->rect().center();
    // `x` decides whether a position was given: `y` alone is ignored, and `x` alone means the top
    // edge. Both count from the widget's own top left corner.
    if (r.contains(QLatin1String("x")))
        at = QPoint(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt());
    mouseClick(w, at);
}

// The newest shown row of the message whose text contains `want`.
MessageRow *messageRow(const QString &want)
{
    MessageRow *hit = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (auto *row : top->findChildren<MessageRow *>())
            if (row->isVisible() && row->message() && row->message()->text.contains(want))
                hit = row;
    if (!hit)
        throw Failure("no shown message with that text");
    return hit;
}

void runMessage(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    MessageRow *hit = messageRow(str(r, "text"));
    // Any value other than `right`, a missing one included, means the left button.
    const bool right = str(r, "button") == u"right";
    mouseClick(hit, hit->rect().center(), right ? Qt::RightButton : Qt::LeftButton);
}

void runMenu(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    menus::MenuRoute *menu = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (auto *m : top->findChildren<menus::MenuRoute *>())
            if (m->isVisible())
                menu = m;
    if (!menu)
        throw Failure("no menu is open");
    const QStringList labels = menu->labels();
    const QString want = str(r, "label");
    int index = -1;
    // The first label that contains the text wins, ignoring case: `copy` picks `Copy link` if that
    // stands above `Copy`.
    for (int i = 0; i < labels.size() && index < 0; ++i)
        if (labels[i].contains(want, Qt::CaseInsensitive))
            index = i;
    // An empty label only lists the entries. For a label that matches nothing, the entries are put
    // in the reply before the throw; handle keeps what is already there, so the client gets them
    // along with the error.
    if (want.isEmpty() || index < 0) {
        out.insert(QStringLiteral("labels"), QJsonArray::fromStringList(labels));
        if (!want.isEmpty())
            throw Failure("no such menu entry");
    } else {
        mouseClick(menu, menu->rowRect(index).center().toPoint());
    }
}

// Serves both `items`, which returns the texts, and `clickItem`, which clicks a row. Only column 0
// directly below the view's root index is looked at, so nested children of a tree do not appear.
void runItems(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    auto *view = qobject_cast<QAbstractItemView *>(widget(r));
    if (!view || !view->model())
        throw Failure("not an item view");
    QAbstractItemModel *m = view->model();
    QJsonArray items;
    int hit = -1;
    const QString want = str(r, "text");
    for (int row = 0; row < m->rowCount(view->rootIndex()); ++row) {
        const QString text = m->index(row, 0, view->rootIndex()).data(Qt::DisplayRole).toString();
        items.append(text);
        if (hit < 0 && !want.isEmpty() && text.contains(want, Qt::CaseInsensitive))
            hit = row;
    }
    if (cmd == u"items") {
        out.insert(QStringLiteral("items"), items);
    } else {
        // `row` counts only when no text is given. If it is missing too, it becomes -1 and is
        // refused just below.
        if (want.isEmpty())
            hit = r.value(QLatin1String("row")).toInt(-1);
        if (hit < 0 || hit >= m->rowCount(view->rootIndex()))
            throw Failure("no such row");
        const QModelIndex index = m->index(hit, 0, view->rootIndex());
        // Scrolling comes first because visualRect reports the position as currently scrolled; a
        // row outside the viewport could not be clicked.
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        if (!rect.isValid() || !view->viewport()->rect().intersects(rect))
            throw Failure("the row is not on screen");
        // Item views receive their mouse events through the viewport, and visualRect is in its
        // coordinates.
        mouseClick(view->viewport(), rect.center(), str(r, "button") == u"right" ? Qt::RightButton : Qt::LeftButton);
    }
}

void runType(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    // Resolved once before the first key, so a focus change halfway does not send the rest of the
    // text elsewhere.
    QWidget *w = target(r);
    const QString text = str(r, "text");
    for (int i = 0; i < text.size(); ++i) {
        QString piece(text[i]);
        // A character outside the basic plane takes two QChars and has to arrive as one key event,
        // since half a pair is not valid text. An `a`, an emoji and a `B` make three key presses:
        // Key_A, Key_unknown, and Key_B with Shift.
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            piece += text[++i];
        keyChord(w, piece.size() == 1 ? keyForChar(piece[0]) : int(Qt::Key_unknown),
                 piece.size() == 1 && piece[0].isUpper() ? Qt::ShiftModifier : Qt::NoModifier, piece);
    }
}

void runKey(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    QWidget *w = target(r);
    const QKeySequence seq = QKeySequence::fromString(str(r, "key"), QKeySequence::PortableText);
    if (seq.isEmpty())
        throw Failure("unknown key");
    // Only the first chord is sent: `Ctrl+K, Ctrl+C` presses just Ctrl+K.
    const QKeyCombination chord = seq[0];
    const Qt::Key key = chord.key();
    const Qt::KeyboardModifiers mods = chord.keyboardModifiers();
    QString text;
    // Gives the keys that normally produce a character their text, as a keyboard would; with Ctrl,
    // Alt or Meta held it stays empty. A plain letter gets no text here either, so entering text
    // is the job of `type`.
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            text = QStringLiteral("\r");
        else if (key == Qt::Key_Escape)
            text = QStringLiteral("\x1b");
        else if (key == Qt::Key_Backspace)
            text = QStringLiteral("\b");
        else if (key == Qt::Key_Space)
            text = QStringLiteral(" ");
    }
    keyChord(w, key, mods, text);
}

// A snapshot for checks from outside. Missing hooks or a signed-out client do not fail the
// request; they give empty lists and nulls.
void runState(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    QClient *client = hooks.client;
    out.insert(QStringLiteral("page"), hooks.page ? hooks.page() : QString());
    out.insert(QStringLiteral("active"), hooks.window && hooks.window->isActiveWindow());
    // 0 stands for nobody signed in and is reported as null.
    const qint64 me = client && client->me() ? client->me()->id : 0;
    out.insert(QStringLiteral("me"),
               me ? QJsonValue(QJsonObject{{QStringLiteral("id"), me}, {QStringLiteral("name"), client->me()->name}})
                  : QJsonValue(QJsonValue::Null));
    QJsonArray chats;
    if (client)
        for (const Chat &c : client->mainChats()) {
            QJsonObject o{{QStringLiteral("id"), c.id},
                          {QStringLiteral("title"), client->chatTitle(c)},
                          {QStringLiteral("unread"), c.unread}};
            // A chat without messages has no lastId and lastText keys at all.
            if (c.lastMessage) {
                o.insert(QStringLiteral("lastId"), c.lastMessage->id);
                o.insert(QStringLiteral("lastText"), c.lastMessage->text);
            }
            chats.append(o);
        }
    out.insert(QStringLiteral("chats"), chats);
    const std::optional<qint64> open = hooks.nav ? hooks.nav->chat() : std::nullopt;
    out.insert(QStringLiteral("openChat"), open ? QJsonValue(*open) : QJsonValue(QJsonValue::Null));
    QJsonArray messages;
    // The list stays empty unless a chat is open, the client knows it, and it has a controller.
    if (client && open)
        if (const Chat *chat = client->chats().find(*open))
            if (const ChatControllerPtr ctl = client->controller(*open))
                for (const MessagePtr &m : ctl->messages()) {
                    // The test of `me` keeps a message with sender 0 from counting as one's own
                    // while nobody is signed in. Only one's own messages get a tick state.
                    const bool mine = me && m->senderId == me;
                    QJsonArray media;
                    for (const Media &x : m->media)
                        media.append(message_kinds::wireWord(x.kind, x.unknownKind));
                    messages.append(
                            QJsonObject{{QStringLiteral("id"), m->id},
                                        {QStringLiteral("clientId"), m->clientId},
                                        {QStringLiteral("text"), m->text},
                                        {QStringLiteral("out"), mine},
                                        {QStringLiteral("media"), media},
                                        {QStringLiteral("ticks"),
                                         mine ? ticksName(shared::ticksKind(*m, *chat)) : QStringLiteral("none")}});
                }
    out.insert(QStringLiteral("messages"), messages);
}

void runOpen(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    if (!hooks.nav)
        throw Failure("no navigation");
    // Read as a 64-bit number: toInt would give 0 for an id such as 3000000000, which does not fit
    // an int.
    hooks.nav->openChat(r.value(QLatin1String("chat")).toInteger());
}

void runShot(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    const QString path = str(r, "path");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // `message` takes precedence over `name`, and with neither the frontmost window is taken. grab
    // has the widget paint itself into a picture, so other windows lying over it do not show.
    QWidget *w = r.contains(QLatin1String("message")) ? messageRow(str(r, "message"))
            : r.contains(QLatin1String("name"))       ? widget(r)
                                                      : topWindow(hooks.window);
    if (!w || !w->grab().save(path, "PNG"))
        throw Failure("cannot write the picture");
}

// Answers an open file dialog with the given paths, without working its controls. The paths travel
// in the signals alone; the dialog's own selection is not changed.
void runChoose(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    QFileDialog *dialog = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(top); d && d->isVisible())
            dialog = d;
    if (!dialog)
        throw Failure("no file dialog is open");
    QStringList paths;
    QList<QUrl> urls;
    for (const QJsonValue &v : r.value(QLatin1String("paths")).toArray()) {
        // Relative paths are resolved against this process's working directory, not the client's.
        // Whether a file exists is not checked.
        paths.append(QFileInfo(v.toString()).absoluteFilePath());
        urls.append(QUrl::fromLocalFile(paths.last()));
    }
    if (paths.isEmpty())
        throw Failure("no paths");
    // What the dialog's own accept announces, in its order.
    Q_EMIT dialog->filesSelected(paths);
    // The single-file signals are sent for exactly one path only; with more, just the list signals
    // go out.
    if (paths.size() == 1)
        Q_EMIT dialog->fileSelected(paths.first());
    Q_EMIT dialog->urlsSelected(urls);
    if (urls.size() == 1)
        Q_EMIT dialog->urlSelected(urls.first());
    // QFileDialog declares done as protected, but it is public in QDialog. The call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
}

void runMicrophone(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    // Installs a factory, so each request for a capture gets a new ToneCapture. Without `tone`, an
    // empty factory is set in its place.
    if (r.value(QLatin1String("tone")).toBool())
        setDefaultCapture([] { return std::unique_ptr<AudioCapture>(std::make_unique<ToneCapture>()); });
    else
        setDefaultCapture({});
}

void runQuit(const Hooks &hooks, QObject *owner, const QString &cmd, const QJsonObject &r, QJsonObject &out)
{
    QMenu *menu = hooks.trayMenu ? hooks.trayMenu() : nullptr;
    QAction *quit = nullptr;
    if (menu)
        for (QAction *a : menu->actions())
            if (a->data().toString() == u"quit")
                quit = a;
    if (!quit)
        throw Failure("the tray menu has no quit action yet");
    QPointer<QAction> action(quit);
    // The delay lets this request be answered before the application starts to quit. The guard
    // covers a menu rebuilt in the meantime, and the timer is dropped if `owner` is destroyed
    // first.
    QTimer::singleShot(50, owner, [action] {
        if (action)
            action->trigger();
    });
}

using Command = void (*)(const Hooks &, QObject *, const QString &, const QJsonObject &, QJsonObject &);

// Built on first use. A new command needs a function of this signature and an entry here; an
// unknown name looks up as a null pointer, which handle reports.
const QHash<QString, Command> &commands()
{
    static const QHash<QString, Command> table{
            {QStringLiteral("find"), runFind},       {QStringLiteral("names"), runNames},
            {QStringLiteral("click"), runClick},     {QStringLiteral("message"), runMessage},
            {QStringLiteral("menu"), runMenu},       {QStringLiteral("items"), runItems},
            {QStringLiteral("clickItem"), runItems}, {QStringLiteral("type"), runType},
            {QStringLiteral("key"), runKey},         {QStringLiteral("state"), runState},
            {QStringLiteral("open"), runOpen},       {QStringLiteral("shot"), runShot},
            {QStringLiteral("choose"), runChoose},   {QStringLiteral("microphone"), runMicrophone},
            {QStringLiteral("quit"), runQuit}};
    return table;
}

} // namespace

Automation::Automation(Hooks hooks, QObject *parent) : QObject(parent), _hooks(std::move(hooks)) {}

Automation::~Automation() = default;

// Does nothing unless the environment variable names a socket, so a normal start opens no server.
// False means either that or a failure to listen, and only the failure prints a message.
bool Automation::listen()
{
    const QString name = qEnvironmentVariable("QUORVEL_AUTOMATION");
    if (name.isEmpty())
        return false;
    _server = new QLocalServer(this);
    // Lets only the same user connect. It has to be set before listen, which creates the socket
    // with these rights.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // On Unix a crashed process leaves its socket file behind, and listen would fail on it. This
    // also takes the name from an instance that is still running, so each instance needs its own.
    QLocalServer::removeServer(name);
    if (!_server->listen(name)) {
        std::fprintf(stderr, "automation: cannot listen on %s: %s\n", qPrintable(name),
                     qPrintable(_server->errorString()));
        delete _server;
        _server = nullptr;
        return false;
    }
    connect(_server, &QLocalServer::newConnection, this, &Automation::onConnection);
    return true;
}

void Automation::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The server owns its sockets and would otherwise keep closed ones until it is destroyed
        // itself.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void Automation::onReadable(QLocalSocket *socket)
{
    QPointer<QLocalSocket> guard(socket);
    // An incomplete line stays in the socket's buffer until more data arrives, and several lines
    // received at once are answered in order.
    while (guard && socket->canReadLine()) {
        const QByteArray reply = handle(socket->readLine());
        // A command can run the event loop, and a client that disconnects then may have its socket
        // deleted before the reply is written.
        if (!guard)
            return;
        socket->write(reply);
        // Sends the reply now instead of when control returns to the event loop.
        socket->flush();
    }
}

QByteArray Automation::handle(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonObject r = QJsonDocument::fromJson(line, &error).object();
    // The client's id comes back unchanged, so it can match replies to requests. If the request
    // has none, the value is undefined and Qt leaves the key out.
    QJsonObject out{{QStringLiteral("id"), r.value(QLatin1String("id"))}};
    try {
        if (error.error != QJsonParseError::NoError)
            throw Failure("the request is not JSON");
        const QString cmd = str(r, "cmd");
        // Valid JSON that is not an object, such as an array, gives an empty request and so ends
        // as an unknown command.
        const Command run = commands().value(cmd);
        if (!run)
            throw Failure("unknown command");
        run(_hooks, this, cmd, r, out);
        out.insert(QStringLiteral("ok"), true);
    } catch (const std::exception &e) {
        out.insert(QStringLiteral("ok"), false);
        // Failure texts built from a QString were stored as UTF-8, so widget names with other
        // letters survive.
        out.insert(QStringLiteral("error"), QString::fromUtf8(e.what()));
    }
    // Compact JSON contains no raw line breaks, since those inside strings are escaped, so the
    // newline marks the end of the reply.
    return QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace automation
