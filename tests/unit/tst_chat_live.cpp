// The message window's live changes and user state, without a server: where a server
// message or a confirmation lands, which single view call each change makes (before the
// listeners hear of it), deletions, cleared history, selection and reply/edit targets,
// and the silence of a disposed window.

#include "chat_fixture.h"

#include <QSignalSpy>
#include <QTest>

namespace {

constexpr qint64 kChat = 100;

// A client, one chat window marked as loaded and a view that records the calls made to it. Tests
// fill the window, trigger a change and compare the recorded calls with view->take(), which also
// empties the record for the next step.
struct Window {
    Window()
    {
        ctl = f.client->controller(kChat);
        // Without this the controller ignores incoming server messages, as an unopened window
        // does.
        inside(ctl).opened() = true; // as if open() had loaded it
        view = std::make_unique<RecordingView>(ctl.get());
    }
    // "10 11 P1": server ids, or a pending message under that client id.
    void fill(const QString &layout)
    {
        for (const QString &part : layout.split(u' ', Qt::SkipEmptyParts)) {
            bool num = false;
            const qint64 id = part.toLongLong(&num);
            MessagePtr m = num ? serverMessage(id) : pendingMessage(part);
            // The same object goes into the window and, if pending, into the client's queue, so a
            // change made through one is seen through the other.
            inside(ctl).messages().append(m);
            if (!num)
                inside(f.client).pending()[kChat].append(m);
        }
    }
    // Members are destroyed in reverse order: the view goes before the controller whose raw
    // pointer it was given, and the client that made the controller goes last.
    IdleClient f;
    std::shared_ptr<ChatController> ctl;
    std::unique_ptr<RecordingView> view;
};

} // namespace

class TestChatLive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a layout, one incoming message and the exact view calls expected. Server
    // messages are kept in id order with the pending ones after them; which call is made depends
    // on whether rows are replaced, appended or moved.
    void serverMessagePlacement_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<qint64>("sender");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("calls");
        const QStringList resetCalls{QStringLiteral("reset"), QStringLiteral("window")};
        const QStringList windowOnly{QStringLiteral("window")};

        // Message 12 belongs right after 11, which is where P1 already stands, so the row is
        // replaced and no position changes.
        QTest::newRow("confirmation in place") << "10 11 P1 P2" << qint64(12) << qint64(1) << "P1"
                                               << "10 11 12 P2" << windowOnly;
        // P2 is confirmed ahead of P1. Its server copy has to stand before everything still
        // pending, so it moves from index 3 to index 2 and P1 slides down, which takes a reset.
        QTest::newRow("confirmation that moves") << "10 11 P1 P2" << qint64(13) << qint64(1) << "P2"
                                                 << "10 11 13 P1" << resetCalls;
        QTest::newRow("new from another user at the end")
                << "10 11" << qint64(12) << qint64(2) << ""
                << "10 11 12" << QStringList{QStringLiteral("append 1"), QStringLiteral("window")};
        // Sender 1 is the client's own user, but "ffff" matches nothing pending, so the message is
        // appended as a new one and marked as mine.
        QTest::newRow("own from another device at the end")
                << "10 11" << qint64(12) << qint64(1) << "ffff"
                << "10 11 12" << QStringList{QStringLiteral("append 1 mine"), QStringLiteral("window")};
        // Newest by id, yet not last in the list, because P1 stays below it; an append would put
        // it in the wrong place.
        QTest::newRow("new before pending ones") << "10 11 P1" << qint64(12) << qint64(2) << ""
                                                 << "10 11 12 P1" << resetCalls;
        QTest::newRow("late message inside the window") << "10 14" << qint64(12) << qint64(2) << ""
                                                        << "10 12 14" << resetCalls;
        QTest::newRow("late message before everything") << "10 14 P1" << qint64(5) << qint64(2) << ""
                                                        << "5 10 14 P1" << resetCalls;
        QTest::newRow("same id replaces in place") << "10 11 P1" << qint64(11) << qint64(2) << ""
                                                   << "10 11 P1" << windowOnly;
        QTest::newRow("into an empty window")
                << "" << qint64(7) << qint64(2) << ""
                << "7" << QStringList{QStringLiteral("append 1"), QStringLiteral("window")};
        // A reload while P1 was being posted brought its server copy already; the
        // confirmation must not leave the pending copy behind.
        QTest::newRow("server copy and pending copy both shown")
                << "10 11 P1 P2" << qint64(11) << qint64(1) << "P1"
                << "10 11 P2" << QStringList{QStringLiteral("remove 2"), QStringLiteral("window")};
    }
    void serverMessagePlacement()
    {
        QFETCH(QString, before);
        QFETCH(qint64, id);
        QFETCH(qint64, sender);
        QFETCH(QString, clientId);
        QFETCH(QString, after);
        QFETCH(QStringList, calls);
        Window w;
        w.fill(before);
        // The layout text cannot say that server message 11 carries a client id, so it is set
        // here. It makes both 11 and P1 match the confirmation: 11 is replaced at index 1 and the
        // leftover P1 is removed at index 2.
        if (QTest::currentDataTag() == QByteArray("server copy and pending copy both shown"))
            w.ctl->messages()[1]->clientId = QStringLiteral("P1");
        const MessagePtr m = serverMessage(id, sender, clientId);
        // The text is altered so that the incoming copy differs from the one shown; an equal copy
        // is ignored and the replacing rows would record no call.
        m->text += QStringLiteral(", as the server has it");
        w.ctl->onServerMessage(m);
        QCOMPARE(shape(*w.ctl), after);
        QCOMPARE(w.view->take(), calls);
        // Compares pointers: the window must hold the very object it was given.
        QCOMPARE(w.ctl->messages()[w.ctl->indexOfId(id)], m);
    }

    void ignoredServerMessages()
    {
        {
            // Not opened: the window loads everything when it opens.
            IdleClient f;
            // Made without the Window helper, which would mark the controller as opened.
            auto ctl = f.client->controller(kChat);
            ctl->onServerMessage(serverMessage(5));
            QVERIFY(ctl->messages().isEmpty());
        }
        // Detached: new messages and confirmations lie beyond the window.
        Window w;
        w.fill(QStringLiteral("10 11"));
        // Says that newer messages exist past the end of what is loaded. Appending 60 after 11
        // would then hide a gap, so the window stays as it is.
        inside(w.ctl).hasNewer() = true;
        w.ctl->onServerMessage(serverMessage(60));
        w.ctl->onServerMessage(serverMessage(61, 1, QStringLiteral("P9")));
        QCOMPARE(shape(*w.ctl), QStringLiteral("10 11"));
        QVERIFY(w.view->take().isEmpty());
        // …but a newer copy of a message it shows still replaces it.
        const MessagePtr edited = serverMessage(11);
        edited->text = QStringLiteral("edited");
        w.ctl->onServerMessage(edited);
        QCOMPARE(w.view->take(), QStringList{QStringLiteral("window")});
        // The same copy again (the echo of a confirmed send) changes nothing.
        w.ctl->onServerMessage(std::make_shared<Message>(*edited));
        QVERIFY(w.view->take().isEmpty());
        // Still the first object: an equal copy is dropped, not swapped in.
        QVERIFY(w.ctl->messages()[1] == edited);
    }

    void pendingAddedAndRemoved()
    {
        Window w;
        w.fill(QStringLiteral("10 P1 P2"));
        const MessagePtr p3 = pendingMessage(QStringLiteral("P3"));
        inside(w.f.client).pending()[kChat].append(p3);
        w.ctl->onPendingAdded(p3);
        QCOMPARE(shape(*w.ctl), QStringLiteral("10 P1 P2 P3"));
        // The very object of the outbox queue, not a copy.
        QCOMPARE(w.ctl->messages().last(), p3);
        // A freshly built message with the same client id is enough, so removal matches by client
        // id and not by object. P2 stood at index 2, hence "remove 2" in the calls; the unknown id
        // after it adds none.
        w.ctl->onPendingRemoved(pendingMessage(QStringLiteral("P2")));
        QCOMPARE(shape(*w.ctl), QStringLiteral("10 P1 P3"));
        w.ctl->onPendingRemoved(pendingMessage(QStringLiteral("nope")));
        QCOMPARE(w.view->take(),
                 (QStringList{QStringLiteral("append 1 mine"), QStringLiteral("window"), QStringLiteral("remove 2"),
                              QStringLiteral("window")}));
    }

    void deletions()
    {
        Window w;
        w.fill(QStringLiteral("10 11 12 13"));
        w.ctl->setReply(w.ctl->messages()[1]);
        w.ctl->toggleSelect(w.ctl->messages()[2]);
        w.ctl->toggleSelect(w.ctl->messages()[3]);
        w.view->take();
        // Starting from 10 11 12 13, message 11 goes at index 1, which moves 12 up to index 1, so
        // the same call comes twice. The unknown 99 is skipped, and the window call follows once
        // for the whole batch.
        w.ctl->onMessagesDeleted({11, 12, 99});
        QCOMPARE(shape(*w.ctl), QStringLiteral("10 13"));
        // One signal for each of the three things that changed.
        QCOMPARE(w.view->take(),
                 (QStringList{QStringLiteral("remove 1"), QStringLiteral("remove 1"), QStringLiteral("window"),
                              QStringLiteral("selection"), QStringLiteral("composing")}));
        QVERIFY(!w.ctl->replyTo());
        QCOMPARE(w.ctl->selected(), QSet<qint64>{13});

        // Only the selection or a target changed: no notification.
        w.ctl->setEditing(w.ctl->messages()[1]);
        w.view->take();
        w.ctl->onMessagesDeleted({13});
        QCOMPARE(w.view->take(),
                 (QStringList{QStringLiteral("remove 1"), QStringLiteral("window"), QStringLiteral("selection"),
                              QStringLiteral("composing")}));
        QVERIFY(!w.ctl->editing());
        QVERIFY(w.ctl->selected().isEmpty());
        w.ctl->toggleSelect(w.ctl->messages()[0]);
        w.view->take();
        w.ctl->onMessagesDeleted({777});
        // Puts an id into the selection that the window does not show. Deleting it must still drop
        // it from the set, but with no row gone the view hears nothing.
        inside(w.ctl).selected().insert(555);
        w.ctl->onMessagesDeleted({555});
        QVERIFY(w.view->take().isEmpty());
        QCOMPARE(w.ctl->selected(), QSet<qint64>{10});
    }

    void historyCleared()
    {
        Window w;
        w.fill(QStringLiteral("10 11 12 13 P1"));
        w.ctl->setReply(w.ctl->messages()[0]);
        w.ctl->toggleSelect(w.ctl->messages()[3]);
        w.view->take();
        // The bound is inclusive: 12 goes with everything before it, while 13 and the pending
        // message stay. The rows vanish in one reset, not one removal each.
        w.ctl->onHistoryCleared(12);
        QCOMPARE(shape(*w.ctl), QStringLiteral("13 P1"));
        QVERIFY(!w.ctl->hasOlder());
        // The selected message was 13, which survives, so clearing history empties the whole
        // selection and not just the part that was deleted.
        QVERIFY(w.ctl->selected().isEmpty());
        QVERIFY(w.ctl->replyTo()); // targets are not touched
        QCOMPARE(w.view->take(),
                 (QStringList{QStringLiteral("reset"), QStringLiteral("window"), QStringLiteral("selection")}));
    }

    void editsAndReactions()
    {
        Window w;
        w.fill(QStringLiteral("10 11"));
        w.ctl->setEditing(w.ctl->messages()[1]);
        w.view->take();
        Message edited = *serverMessage(11);
        edited.text = QStringLiteral("fixed");
        edited.edited = 1;
        // The edited copy is handed over by id match: both the row and the edit target take the
        // new text, which gives a window and a composing call. Message 50 is not shown, so its
        // edit is dropped and not inserted.
        w.ctl->onMessageChanged(edited);
        QCOMPARE(w.ctl->messages()[1]->text, QStringLiteral("fixed"));
        QCOMPARE(w.ctl->editing()->text, QStringLiteral("fixed"));
        Message elsewhere = *serverMessage(50);
        w.ctl->onMessageChanged(elsewhere);
        QCOMPARE(shape(*w.ctl), QStringLiteral("10 11"));

        w.ctl->onReactions(10, [](Message &m) { m.reactions = {Reaction{QStringLiteral("👍"), 2, true}}; });
        QCOMPARE(w.ctl->messages()[0]->reactions.size(), 1);
        // No row has this id, so this call leaves no trace in the list of view calls below.
        w.ctl->onReactions(50, [](Message &m) { m.text = QStringLiteral("never"); });
        // The edited message is the edit target too; the reactions' message is not.
        QCOMPARE(w.view->take(),
                 (QStringList{QStringLiteral("window"), QStringLiteral("composing"), QStringLiteral("window")}));
    }

    void selectionAndTargets()
    {
        Window w;
        w.fill(QStringLiteral("10 11 12 P1"));
        MessagePtr service = serverMessage(13);
        service->type = MessageType::service;
        // Inserted before P1 to keep pending messages last. Neither a service message nor a
        // pending one can be selected, so both toggles leave the set empty.
        inside(w.ctl).messages().insert(3, service);
        w.ctl->toggleSelect(w.ctl->messages().last()); // pending
        w.ctl->toggleSelect(service);
        QVERIFY(w.ctl->selected().isEmpty());
        w.ctl->toggleSelect(w.ctl->messages()[2]);
        w.ctl->toggleSelect(w.ctl->messages()[0]);
        w.ctl->toggleSelect(w.ctl->messages()[1]);
        w.ctl->toggleSelect(w.ctl->messages()[1]);
        QCOMPARE(w.ctl->selected(), (QSet<qint64>{10, 12}));
        QList<qint64> order;
        // The messages come back in window order, although 12 was picked before 10.
        for (const MessagePtr &m : w.ctl->selectedMessages())
            order << m->id;
        QCOMPARE(order, (QList<qint64>{10, 12}));
        w.view->take();
        w.ctl->clearSelection();
        // Clearing an empty selection is silent, which is why only one call is recorded for the
        // two.
        w.ctl->clearSelection();
        QCOMPARE(w.view->take(), QStringList{QStringLiteral("selection")});

        // Reply and edit exclude each other: setting one to a message drops the other. Passing
        // null only clears the target that is named, so the reply to 12 outlives the last
        // setEditing.
        w.ctl->setReply(w.ctl->messages()[0]);
        w.ctl->setEditing(w.ctl->messages()[1]);
        QVERIFY(!w.ctl->replyTo());
        QCOMPARE(w.ctl->editing()->id, 11);
        w.ctl->setReply(w.ctl->messages()[2]);
        QVERIFY(!w.ctl->editing());
        w.ctl->setEditing(nullptr); // clears only the target named
        QCOMPARE(w.ctl->replyTo()->id, 12);
    }

    void disposedWindowIsSilent()
    {
        Window w;
        w.fill(QStringLiteral("10 11 P1"));
        const MessagePtr pending = w.ctl->messages().last();
        QSignalSpy progress(w.ctl.get(), &ChatController::uploadProgressed);
        QSignalSpy draft(&w.ctl->draft(), &DraftValue::changed);
        std::vector<std::unique_ptr<QSignalSpy>> others;
        // The four signals share one signature, which lets a single auto variable range over them;
        // uploadProgressed carries an argument and is watched separately.
        for (auto signal : {&ChatController::windowChanged, &ChatController::selectionChanged,
                            &ChatController::composingChanged, &ChatController::chatChanged})
            others.push_back(std::make_unique<QSignalSpy>(w.ctl.get(), signal));
        // Upload progress and a server draft are first sent through the live window. Once they are
        // seen to arrive, the unchanged counts after disposal mean silence and not a signal that
        // never worked.
        w.ctl->onUploadProgress(pending);
        w.ctl->onDraftFromServer(Draft{QStringLiteral("hi"), 0, 5});
        QCOMPARE(progress.count(), 1);
        QCOMPARE(progress.first().first().toString(), QStringLiteral("P1"));
        QCOMPARE(draft.count(), 1);
        QCOMPARE(w.ctl->draft().value()->text, QStringLiteral("hi"));

        w.ctl->dispose();
        QVERIFY(!w.ctl->view());
        // Empties whatever was recorded up to and including the disposal, so the check below
        // covers only the later calls.
        w.view->take();
        w.ctl->onServerMessage(serverMessage(12));
        w.ctl->onMessagesDeleted({10});
        w.ctl->onHistoryCleared(11);
        w.ctl->onPendingChanged(pending);
        w.ctl->setReply(w.ctl->messages().first());
        w.ctl->toggleSelect(w.ctl->messages().first());
        w.ctl->touch();
        w.ctl->onUploadProgress(pending);
        w.ctl->onDraftFromServer(std::nullopt);
        QVERIFY(w.view->take().isEmpty());
        QCOMPARE(progress.count(), 1);
        QCOMPARE(draft.count(), 1);
        // These spies have been counting since before the disposal, so neither the progress, the
        // draft nor dispose() itself may have emitted any of the four.
        for (const auto &spy : std::as_const(others))
            QCOMPARE(spy->count(), 0);
    }

    void viewDetachesOnlyItself()
    {
        Window w;
        inside(w.ctl).unreadAnchor() = 5;
        RecordingView other(w.ctl.get()); // attaches, replacing the first
        // The first view has already been replaced, so its late detach must change nothing: the
        // second view stays attached and the unread anchor is kept. Only the current view's detach
        // clears both.
        w.ctl->detach(w.view.get());
        QCOMPARE(w.ctl->view(), static_cast<ChatViewDelegate *>(&other));
        QCOMPARE(w.ctl->unreadAnchor(), std::optional<qint64>(5));
        w.ctl->detach(&other);
        QVERIFY(!w.ctl->view());
        QVERIFY(!w.ctl->unreadAnchor());
    }
};

QTEST_GUILESS_MAIN(TestChatLive)
#include "tst_chat_live.moc"
