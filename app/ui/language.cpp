#include "language.h"

#include <QCoreApplication>
#include <QPointer>

namespace ui {

LanguageNotifier *LanguageNotifier::instance()
{
    // Owned by the application object, so that it goes with it; made again for a later one.
    static QPointer<LanguageNotifier> notifier;
    if (!notifier)
        notifier = new LanguageNotifier(QCoreApplication::instance());
    return notifier;
}

void LanguageNotifier::announce() { Q_EMIT changed(); }

void followLanguage(QObject *owner, std::function<void()> retranslate)
{
    QObject::connect(LanguageNotifier::instance(), &LanguageNotifier::changed, owner, std::move(retranslate));
}

} // namespace ui
