// The inputs of the forms and pickers as a person uses them. The fields at their length
// limits: a full field takes nothing and keeps every letter already there, wherever the
// cursor is; an edit that does not fit brings in only what fits; halves of surrogate
// pairs are never left; the undo history stays. The chip row of the people picker
// scrolls with the mouse wheel.
#include "ui/screens/chats/new_chat_rules.h"
#include "ui/screens/chats/picker_parts.h"
#include "ui/screens/chats/welcome_rules.h"
#include "ui/screens/settings/settings_rules.h"
#include "ui/ui_context.h"
#include "ui/widgets/text_limit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

// Distinct letters, so that a lost or moved letter shows in the comparison.
QString letters(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'a' + i % 26);
    return s;
}

// How a field keeps its limit: the line or multi-line limit, or the line field's gate
// that filters before it cuts (the profile's name and username).
enum class Limit { line, multi, gate, usernameGate };

// One line field or the multi-line one behind the same few calls.
struct Field {
    explicit Field(Limit limit, int max)
    {
        if (limit == Limit::multi) {
            plain = std::make_unique<QPlainTextEdit>();
            common::limitInput(plain.get(), max);
        } else {
            line = std::make_unique<QLineEdit>();
            if (limit == Limit::line)
                common::limitInput(line.get(), max);
            else
                line->setValidator(new common::LimitValidator(
                        max, limit == Limit::usernameGate ? settings::usernameChar : std::function<bool(char32_t)>(),
                        line.get()));
        }
        widget()->show();
        widget()->setFocus();
    }
    QWidget *widget() const { return line ? static_cast<QWidget *>(line.get()) : plain.get(); }
    QString text() const { return line ? line->text() : plain->toPlainText(); }
    void type(const QString &t)
    {
        // Typed, so that every letter is an edit of its own in the undo history.
        QTest::keyClicks(widget(), t);
    }
    void setCursor(int at)
    {
        if (line) {
            line->setCursorPosition(at);
        } else {
            QTextCursor c = plain->textCursor();
            c.setPosition(at);
            plain->setTextCursor(c);
        }
    }
    void paste(const QString &t)
    {
        QGuiApplication::clipboard()->setText(t);
        if (line)
            line->paste();
        else
            plain->paste();
    }
    void undo()
    {
        if (line)
            line->undo();
        else
            plain->undo();
    }
    std::unique_ptr<QLineEdit> line;
    std::unique_ptr<QPlainTextEdit> plain;
};

} // namespace

Q_DECLARE_METATYPE(Limit)

class TstFormInputs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"))); }

    void fullFieldsRefuseAndFittingEditsGoIn_data()
    {
        QTest::addColumn<Limit>("limit");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("room");      // free units before the edit
        QTest::addColumn<QString>("edit");  // "key" or "paste"
        QTest::addColumn<QString>("where"); // "middle" or "end"
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("inserted");
        const struct {
            const char *name;
            Limit limit;
            int max;
        } fields[] = {{"name", Limit::line, welcome::kNameMax},
                      {"title", Limit::line, new_chat::kTitleMax},
                      {"description", Limit::multi, new_chat::kAboutMax},
                      {"username", Limit::line, new_chat::kUsernameMax},
                      {"profile name", Limit::gate, settings::kNameMax},
                      {"profile username", Limit::usernameGate, settings::kUsernameMax}};
        for (const auto &f : fields) {
            for (const char *where : {"middle", "end"}) {
                QTest::addRow("%s full, key in the %s", f.name, where) << f.limit << f.max << 0 << "key" << where << "Z"
                                                                       << "";
                QTest::addRow("%s full, paste in the %s", f.name, where)
                        << f.limit << f.max << 0 << "paste" << where << "XYZ"
                        << "";
                QTest::addRow("%s, room for two, paste in the %s", f.name, where)
                        << f.limit << f.max << 2 << "paste" << where << "XYZ"
                        << "XY";
            }
            // The username takes no emoji at all: these rows are about cutting pairs.
            if (f.limit == Limit::usernameGate)
                continue;
            QTest::addRow("%s, room for one, an emoji pasted", f.name)
                    << f.limit << f.max << 1 << "paste"
                    << "middle" << QStringLiteral("\U0001F600") << "";
            // What fits whole goes in: the letter, not half of the emoji.
            QTest::addRow("%s, room for two, a letter and an emoji pasted", f.name)
                    << f.limit << f.max << 2 << "paste"
                    << "end" << QStringLiteral("Y\U0001F600") << "Y";
            QTest::addRow("%s, room for three, a letter and an emoji pasted", f.name)
                    << f.limit << f.max << 3 << "paste"
                    << "middle" << QStringLiteral("Y\U0001F600") << QStringLiteral("Y\U0001F600");
        }
    }
    void fullFieldsRefuseAndFittingEditsGoIn()
    {
        QFETCH(Limit, limit);
        QFETCH(int, max);
        QFETCH(int, room);
        QFETCH(QString, edit);
        QFETCH(QString, where);
        QFETCH(QString, input);
        QFETCH(QString, inserted);
        Field field(limit, max);
        const QString before = letters(max - room);
        field.type(before);
        QCOMPARE(field.text(), before);
        const int at = where == u"middle" ? int(before.size() / 2) : int(before.size());
        field.setCursor(at);
        if (edit == u"key")
            QTest::keyClicks(field.widget(), input);
        else
            field.paste(input);
        QCOMPARE(field.text(), before.left(at) + inserted + before.mid(at));
    }

    // What fits of an edit goes in as one step: undo takes back just that, and what was
    // typed before stays undoable.
    void undoKeepsItsHistory_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::newRow("line") << false;
        QTest::newRow("multi-line") << true;
    }
    void undoKeepsItsHistory()
    {
        QFETCH(bool, multi);
        Field field(multi ? Limit::multi : Limit::line, 6);
        field.type(QStringLiteral("abcd"));
        field.setCursor(2);
        field.paste(QStringLiteral("XYZ"));
        QCOMPARE(field.text(), QStringLiteral("abXYcd"));
        field.undo();
        QCOMPARE(field.text(), QStringLiteral("abcd"));
        field.undo();
        QVERIFY(field.text().size() < 4);
    }

    // A mouse wheel turns vertically; the chip row, which only scrolls sideways, follows
    // it both ways, and a sideways turn (a touchpad) as well.
    void chipRowScrollsWithTheWheel()
    {
        UiContext ui;
        pickers::SelectionChips chips(ui);
        chips.resize(220, chips.height());
        QList<qint64> ids;
        for (qint64 id = 1; id <= 12; ++id)
            ids.append(id);
        chips.setSelection(ids);
        chips.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chips));
        QScrollBar *bar = chips.horizontalScrollBar();
        // The newest chip comes into view.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        const auto turn = [&](QPoint angle) {
            const QPointF at(20, 10);
            QWheelEvent e(at, chips.viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(chips.viewport(), &e);
        };
        for (int i = 0; i < 40 && bar->value() > 0; ++i)
            turn(QPoint(0, 120));
        QCOMPARE(bar->value(), 0);
        QWidget *first = chips.chipOf(1);
        QVERIFY(first);
        QVERIFY(first->visibleRegion().boundingRect().width() == first->width());
        turn(QPoint(0, -120));
        QVERIFY(bar->value() > 0);
        const int down = bar->value();
        turn(QPoint(-120, 0));
        QVERIFY(bar->value() > down);
    }
};

QTEST_MAIN(TstFormInputs)
#include "tst_form_inputs.moc"
