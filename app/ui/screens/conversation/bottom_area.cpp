// The conversation's bottom area: the composer or one of the one-line panels, and the
// panel's action.

#include "bottom_area.h"

#include "ui/screens/flows/chat_actions.h"

#include "core/app.h"
#include "core/ops/chats.h"
#include "core/ops/users.h"
#include "core/client.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/request.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace conversation {
namespace {

constexpr int kPanelHeight = 54;

// A one-line panel: a text or one text button, on the surface with a line along its top.
class Panel : public QWidget {
public:
    // Creates both the label and the button once; set() then shows one of them. The top margin of
    // 1 keeps them off the divider line.
    Panel()
    {
        setObjectName(QStringLiteral("bottomPanel"));
        setFixedHeight(kPanelHeight);
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(16, 1, 16, 0);
        _text = new common::Label({}, theme::font(14.5), [](const QColors &c) { return c.textSecondary; });
        _text->setObjectName(QStringLiteral("panelText"));
        _text->setAlignment(Qt::AlignCenter);
        _button = new common::TextButton({});
        _button->setObjectName(QStringLiteral("panelButton"));
        _button->setFont(theme::font(16, 500));
        l->addWidget(_text, 1);
        l->addWidget(_button, 1);
    }
    // Fills the visible widget and empties the hidden one, so no text of an earlier panel stays
    // behind.
    void set(BottomPanel panel)
    {
        const bool button = panelIsButton(panel);
        _text->setVisible(!button);
        _button->setVisible(button);
        _text->setText(button ? QString() : panelText(panel));
        _button->setText(button ? panelText(panel) : QString());
    }
    common::TextButton *button() const { return _button; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColors &c = QColors::of(this);
        p.fillRect(rect(), c.surface);
        // Drawn after the surface, which would otherwise cover the line.
        p.fillRect(QRect(0, 0, width(), 1), c.divider);
    }

private:
    common::Label *_text;
    common::TextButton *_button;
};

} // namespace

// Builds neither composer nor panel; the area stays empty until the first refresh().
BottomArea::BottomArea(UiContext ctx, qint64 chatId, std::function<QWidget *()> makeComposer, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _client(ctx.client), _chatId(chatId), _makeComposer(std::move(makeComposer))
{
    setObjectName(QStringLiteral("bottomArea"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
}

// Looks the chat up on each call instead of keeping the pointer. Null when the client is gone or
// does not hold the chat.
const Chat *BottomArea::chat() const { return _client ? _client->chats().find(_chatId) : nullptr; }

void BottomArea::refresh()
{
    const Chat *c = chat();
    if (!c)
        return;
    // The peer's record is fetched for private chats alone; the rules get no peer for the others.
    const BottomPanel panel = bottomPanel(*c, c->type == u"private" ? _client->user(c->peerId) : std::optional<User>());
    // _panel starts as Composer, so _built is what lets the first refresh() through to make the
    // composer. When the composer is showing, _panelWidget is null, the cast gives null and
    // nothing is touched.
    if (_built && panel == _panel) {
        if (auto *p = dynamic_cast<Panel *>(_panelWidget))
            p->set(panel);
        return;
    }
    const bool wasComposer = _built && _panel == BottomPanel::Composer;
    _panel = panel;
    _built = true;
    if (panel == BottomPanel::Composer) {
        if (_panelWidget) {
            // Deletion waits for the event loop, so a click handler of the panel's button that is
            // still running keeps a valid object.
            _panelWidget->deleteLater();
            _panelWidget = nullptr;
        }
        if ((!wasComposer || !_composer) && _makeComposer) {
            _composer = _makeComposer();
            _layout->addWidget(_composer);
        }
        return;
    }
    if (_composer) {
        _composer->deleteLater();
        _composer = nullptr;
    }
    // One Panel serves all the one-line cases: going from Mute to Unmute keeps the widget and
    // changes its text.
    if (!_panelWidget) {
        auto *p = new Panel;
        connect(p->button(), &QAbstractButton::clicked, this, &BottomArea::runAction);
        _panelWidget = p;
        _layout->addWidget(p);
    }
    static_cast<Panel *>(_panelWidget)->set(panel);
}

void BottomArea::runAction()
{
    const Chat *c = chat();
    if (!c || !_client)
        return;
    // The operations run on as coroutines while the client's record may change or go, so they get
    // values from a copy and not the pointer.
    const Chat copy = *c;
    // The action follows the panel chosen by the last refresh(), which is the one the user
    // clicked, while the chat's data is read now.
    switch (panelAction(_panel)) {
    case PanelAction::Join:
        common::Request(this, _ctx).start(ops::chats::join(_client, copy.id));
        break;
    case PanelAction::ToggleMute:
        common::Request(this).start(flows::toggleMute(this, _ctx, copy));
        break;
    case PanelAction::Unblock:
        common::Request(this, _ctx).start(ops::users::setBlocked(_client, copy.peerId, false));
        break;
    case PanelAction::None:
        break;
    }
}

} // namespace conversation
