/*
 * Asks for one line of text in a modal box and suspends the calling coroutine until the box's
 * route closes. The box closes that route itself, with the field's text or with an empty value;
 * the route's callback puts the value into a shared state, and the coroutine wakes on it and turns
 * it into an optional.
 */
#include "contact_dialog.h"

#include "core/format.h"
#include "ui/theme.h"
#include "ui/widgets/awaiting.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/routes.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace details {

namespace {

QString tr2(const char *ru, const char *en) { return format::tr(QString::fromUtf8(ru), QString::fromUtf8(en)); }

class ContactBox : public QWidget {
public:
    ContactBox(const QString &title, const QString &initial)
    {
        setObjectName(QStringLiteral("contactDialog"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(24, 24, 24, 12);
        col->setSpacing(0);
        auto *t = new common::Label(title, theme::font(19, 600), [](const QColors &c) { return c.text; });
        col->addWidget(t);
        col->addSpacing(16);
        field = new QLineEdit(initial);
        field->setObjectName(QStringLiteral("contactName"));
        field->setPlaceholderText(tr2("Как записать", "Name"));
        field->setFont(theme::font(16));
        // With the initial name selected, the first key typed replaces it.
        field->selectAll();
        col->addWidget(field);
        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(0, 16, 0, 0);
        actions->addStretch(1);
        auto *cancel = new common::TextButton(tr2("Отмена", "Cancel"), common::TextButton::Role::Secondary);
        cancel->setObjectName(QStringLiteral("contactCancel"));
        auto *save = new common::TextButton(tr2("Сохранить", "Save"));
        save->setObjectName(QStringLiteral("contactSave"));
        actions->addWidget(cancel);
        actions->addWidget(save);
        col->addLayout(actions);
        connect(cancel, &QAbstractButton::clicked, this, [this] { common::closeRoute(this, {}); });
        // The text goes out as typed, untrimmed: an empty field gives an empty string, which still
        // counts as an answer and not as a cancel.
        connect(save, &QAbstractButton::clicked, this, [this] { common::closeRoute(this, field->text()); });
        connect(field, &QLineEdit::returnPressed, this, [this] { common::closeRoute(this, field->text()); });
        // The box is not on screen while its constructor runs, so focus waits for the next turn of
        // the event loop. The field is the timer's context: if it is gone by then, nothing is
        // called.
        QTimer::singleShot(0, field, [f = field] { f->setFocus(); });
    }
    // Nothing in the box wraps, so its height does not depend on the width: a layout
    // without height-for-width answers -1 there, which would collapse the dialog.
    QSize sizeHint() const override { return {400, layout()->totalSizeHint().height()}; }

    QLineEdit *field;
};

} // namespace

// The strings are taken by value because a coroutine keeps its parameters in its own frame, so the
// caller's temporaries may end first.
QCoro::Task<std::optional<QString>> askContactName(QWidget *context, QString title, QString initial)
{
    auto state = std::make_shared<common::detail::AnyState>();
    auto cb = common::detail::callbackFor(state);
    auto *route = new common::DialogRoute(new ContactBox(title, initial), 480);
    common::showModal(context, route, [cb](std::any v) { cb(v); });
    common::detail::AnyAwaiter delivered{state};
    std::any v = co_await delivered;
    // The pointer form of any_cast gives null instead of throwing when the value is empty, which
    // is how "Cancel" becomes nullopt.
    if (auto *text = std::any_cast<QString>(&v))
        co_return *text;
    co_return std::nullopt;
}

} // namespace details
