#pragma once
// The interface language as every view follows it. Texts come from format::tr at the
// moment a view builds them, so nothing changes by itself when the language does: each
// view that shows texts re-reads them when this announces a change.

#include <QObject>

#include <functional>

namespace ui {

class LanguageNotifier : public QObject {
    Q_OBJECT
public:
    static LanguageNotifier *instance();
    // Tells every follower; called once the new language is in force (L::lang()).
    void announce();

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;
};

// Runs `retranslate` at each announced change while `owner` lives. It runs synchronously,
// so a view shows the new texts as soon as the change has been announced.
void followLanguage(QObject *owner, std::function<void()> retranslate);

} // namespace ui
