/*
 * Builds the frame of a picking page and funnels change signals into one rebuild. The constructor
 * puts the bar and the field into the column but leaves the list out, so a subclass has to place
 * the list itself. Dialog and user changes go through scheduleRefresh() to the subclass's
 * refresh(); the constructor makes no such call, so the first fill is left to the subclass too.
 */
#include "picker_page.h"

#include "core/client.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/pick_list.h"
#include "ui/widgets/coalesce.h"
#include "ui/widgets/common.h"
#include "ui/theme.h"
#include "ui/widgets/search_field.h"

#include <QPainter>
#include <QVBoxLayout>

namespace pickers {

namespace {
// The people lookup asks for one match per query.
constexpr int kPeopleLimit = 1;
} // namespace

chats::LookupSearch::Options peopleLookup(int debounceMs) { return {debounceMs, &wantsPeopleSearch, kPeopleLimit}; }

PickerPage::PickerPage(const UiContext &ctx, const QString &objectName, const QString &title, const QString &fieldHint,
                       QWidget *parent)
    : QWidget(parent), _ctx(ctx), _client(ctx.client)
{
    setObjectName(objectName);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _column->addWidget(common::pageBar(this, title));

    auto *fieldBox = new QWidget;
    auto *fieldRow = new QVBoxLayout(fieldBox);
    fieldRow->setContentsMargins(12, 4, 12, 8);
    _field = new common::SearchField(fieldHint);
    _field->setObjectName(QStringLiteral("query"));
    fieldRow->addWidget(_field);
    _column->addWidget(fieldBox);

    // Created without a parent: the list gets its owner when the subclass puts it into a layout,
    // while the model belongs to the page from the start.
    _list = new chats::ChatListView;
    _list->setObjectName(QStringLiteral("pickList"));
    _list->setMenuEnabled(false);
    _list->setResizeMode(QListView::Adjust);
    _model = new PickListModel(this);
    _list->setModel(_model);
    _delegate = new PickListDelegate(_list, _ctx);
    _list->setItemDelegate(_delegate);

    // Without a client nothing is connected, and refresh() runs only when the subclass asks for
    // it.
    if (_client) {
        connect(&_client->dialogsVersion(), &VersionCounter::changed, this, &PickerPage::scheduleRefresh);
        connect(_client, &QClient::userChanged, this, &PickerPage::scheduleRefresh);
    }
}

void PickerPage::scheduleRefresh()
{
    common::coalesce(this, _refreshQueued, [this] { refresh(); });
}

void PickerPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

} // namespace pickers
