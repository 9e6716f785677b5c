#include "stand_ins.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "core/media_prep.h"
#include "ui/widgets/common.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace conversation {
namespace {

constexpr int kMinHeight = 61;

class StandInComposer : public QWidget, public ComposerSlot {
public:
    explicit StandInComposer(const ComposerWiring &w) : _w(w)
    {
        setObjectName(QStringLiteral("composer"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 1, 0, 0);
        col->setSpacing(0);
        _replyBar = new QWidget;
        _replyBar->setObjectName(QStringLiteral("replyBar"));
        auto *rl = new QHBoxLayout(_replyBar);
        rl->setContentsMargins(16, 6, 8, 0);
        _replyText = new common::Label({}, theme::font(13.5), [](const QColors &c) { return c.accent; });
        rl->addWidget(_replyText, 1);
        auto *close = new common::IconButton(QStringLiteral("close"),
                                             format::tr(QStringLiteral("Отменить ответ"), QStringLiteral("Cancel reply")));
        close->setFixedSize(32, 32);
        connect(close, &QAbstractButton::clicked, this, [this] { _w.ctl->setReply(nullptr); });
        rl->addWidget(close);
        col->addWidget(_replyBar);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(4, 6, 6, 6);
        row->setSpacing(2);
        auto *attach = new common::IconButton(QStringLiteral("attach_file"),
                                              format::tr(QStringLiteral("Прикрепить"), QStringLiteral("Attach")));
        attach->setObjectName(QStringLiteral("attach"));
        connect(attach, &QAbstractButton::clicked, this, [this] {
            if (_w.onAttach)
                _w.onAttach();
        });
        row->addWidget(attach, 0, Qt::AlignBottom);
        _edit = new QPlainTextEdit;
        _edit->setObjectName(QStringLiteral("composerInput"));
        _edit->setPlaceholderText(format::tr(QStringLiteral("Сообщение"), QStringLiteral("Message")));
        _edit->setFont(theme::font(15));
        _edit->setFrameShape(QFrame::NoFrame);
        _edit->setTabChangesFocus(true);
        _edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _edit->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;}"));
        _edit->installEventFilter(this);
        connect(_edit, &QPlainTextEdit::textChanged, this, &StandInComposer::fit);
        row->addWidget(_edit, 1);
        _send = new common::IconButton(QStringLiteral("send"), format::tr(QStringLiteral("Отправить"), QStringLiteral("Send")));
        _send->setObjectName(QStringLiteral("send"));
        _send->setIconRole([](const QColors &c) { return c.accent; });
        connect(_send, &QAbstractButton::clicked, this, &StandInComposer::send);
        row->addWidget(_send, 0, Qt::AlignBottom);
        col->addLayout(row);
        connect(_w.ctl.get(), &ChatController::changed, this, &StandInComposer::followReply);
        followReply();
        fit();
    }

    bool handleBack() override
    {
        if (_w.ctl->replyTo) {
            _w.ctl->setReply(nullptr);
            return true;
        }
        return false;
    }
    void focusInput() override { _edit->setFocus(); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == _edit && e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & Qt::ShiftModifier)) {
                send();
                return true;
            }
        }
        return QWidget::eventFilter(o, e);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColors &c = QColors::of(this);
        p.fillRect(rect(), c.surface);
        p.fillRect(QRect(0, 0, width(), 1), c.divider);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.inputFill);
        const QRect r = _edit->geometry().adjusted(-10, -4, 10, 4);
        p.drawRoundedRect(r, 20, 20);
    }

private:
    void fit()
    {
        const int lines = std::clamp(int(_edit->document()->size().height()), 1, 6);
        const int h = int(lines * QFontMetrics(_edit->font()).lineSpacing() + 2 * _edit->document()->documentMargin() + 4);
        _edit->setFixedHeight(std::max(40, h));
        _edit->setVerticalScrollBarPolicy(lines >= 6 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        setMinimumHeight(kMinHeight);
    }
    void followReply()
    {
        const MessagePtr r = _w.ctl->replyTo;
        _replyBar->setVisible(bool(r));
        if (r && _w.ctx.client)
            _replyText->setText(format::tr(QStringLiteral("Ответ: "), QStringLiteral("Reply to "))
                                + _w.ctx.client->userName(r->senderId) + QStringLiteral(": ")
                                + QString(r->text).replace(u'\n', u' ').left(80));
    }
    void send()
    {
        const QString text = _edit->toPlainText().trimmed();
        if (text.isEmpty() || !_w.ctx.client)
            return;
        try {
            QClient::Outgoing out;
            out.text = text;
            _w.ctx.client->send(_w.chatId, _w.ctl->replyTo, out);
        } catch (const std::exception &e) {
            common::toast(this, QString::fromUtf8(e.what()));
            return;
        }
        _edit->clear();
        _w.ctl->setReply(nullptr);
        if (_w.onSent)
            _w.onSent();
    }

    ComposerWiring _w;
    QWidget *_replyBar;
    common::Label *_replyText;
    QPlainTextEdit *_edit;
    common::IconButton *_send;
};

QCoro::Task<> sendFiles(QPointer<ChatScreen> screen, QStringList paths, MessagePtr replyTo)
{
    QPointer<QClient> client = screen->context().client;
    const qint64 chatId = screen->chatId();
    auto prep = std::make_shared<MediaPrep>(client->dataDir(), client->maxFileSize());
    QList<OutgoingMedia> media;
    try {
        for (const QString &path : paths) {
            OutgoingMedia m = media_prep::isImagePath(path) ? co_await prep->photo(path) : co_await prep->file(path);
            media.append(m);
        }
    } catch (const MediaPrepError &e) {
        if (screen)
            common::toast(screen, e.text());
        co_return;
    }
    if (!client || !screen)
        co_return;
    QClient::Outgoing out;
    out.media = media;
    try {
        client->send(chatId, replyTo, out);
    } catch (const std::exception &e) {
        common::toast(screen, QString::fromUtf8(e.what()));
        co_return;
    }
    screen->afterSend();
}

} // namespace

QWidget *standInComposer(const ComposerWiring &wiring) { return new StandInComposer(wiring); }

void pickAndSend(ChatScreen *screen)
{
    const QStringList paths = QFileDialog::getOpenFileNames(screen, format::tr(QStringLiteral("Файлы"), QStringLiteral("Files")));
    if (!paths.isEmpty())
        sendPathsStandIn(screen, paths, screen->ctl() ? screen->ctl()->replyTo : nullptr);
}

void sendPathsStandIn(ChatScreen *screen, QStringList paths, MessagePtr replyTo)
{
    app::spawn(QStringLiteral("attach"), sendFiles(screen, std::move(paths), std::move(replyTo)));
}

void messageMenuStandIn(ChatScreen *screen, const MessagePtr &message, QPoint globalPos)
{
    auto *menu = new QMenu(screen);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ChatScreen> self(screen);
    if (screen->chat() && screen->chat()->canSend())
        menu->addAction(format::tr(QStringLiteral("Ответить"), QStringLiteral("Reply")), screen, [self, message] {
            if (self && self->ctl())
                self->ctl()->setReply(message);
        });
    if (!message->text.isEmpty())
        menu->addAction(format::tr(QStringLiteral("Копировать текст"), QStringLiteral("Copy text")), screen,
                        [message] { QApplication::clipboard()->setText(message->text); });
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(globalPos);
}

} // namespace conversation
