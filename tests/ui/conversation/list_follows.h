#pragma once
// Whether the conversation's list follows its window: each message of the window once, in
// order, at the index its key gives; every live row showing that very message where the
// geometry puts it; and every row as tall as a sync of the whole window makes it.

#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/message_row.h"

#include <QTest>

#include <cmath>

inline void verifyListFollows(conversation::ChatScreen *s)
{
    using namespace conversation;
    MessageList *list = s->list();
    const QList<MessagePtr> &window = s->ctl()->messages();
    QCOMPARE(list->messages().size(), window.size());
    for (int i = 0; i < window.size(); ++i) {
        QVERIFY2(list->messages()[i] == window[i], qPrintable(QStringLiteral("row %1").arg(i)));
        QCOMPARE(list->indexOfKey(window[i]->key()), i);
    }
    const AnchoredListGeometry &g = list->geometry();
    for (QWidget *w : list->liveRows()) {
        if (!w->isVisible())
            continue;
        const QString key = w->property("messageKey").toString();
        const int i = list->indexOfKey(key);
        QVERIFY2(i >= 0, qPrintable(key));
        if (auto *row = w->findChild<MessageRow *>())
            QVERIFY2(row->message() == window[i], qPrintable(key));
        QCOMPARE(w->geometry(), QRect(0, int(std::lround(g.viewY(i))), list->width(), int(std::lround(g.height(i)))));
    }
    const std::vector<double> heights = g.heights();
    list->sync(window, s->split());
    QCOMPARE(g.heights(), heights);
}
