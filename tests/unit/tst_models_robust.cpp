// Hostile and broken input for every record reader: nothing throws or crashes, the
// writers always produce valid JSON, and what they produce reads back to itself.

#include "core/models.h"
#include "tst_models_fixtures.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <functional>

using models::Form;

namespace {

// One record kind: its fixture and a reader that writes the record back out (or,
// for the read-only records, a summary of it).
struct Kind {
    const char *name;
    const char *fixture;
    // When false, checkOutput accepts the output unread, because a summary is not JSON and cannot
    // be read back.
    bool writable;
    std::function<QByteArray(const json::Value &)> readWrite;
    // Stays empty for kinds without a text reader, so test it before calling: an empty
    // std::function throws when called.
    std::function<QByteArray(QByteArrayView)> fromText = {};
};

// Joins the fields into one byte string, so that two reads of a read-only record can be compared
// the same way as written JSON.
QByteArray summary(const Member &m) { return QByteArray::number(m.userId) + m.role.toUtf8(); }
QByteArray summary(const DeviceInfo &d)
{
    // Adding a bool to '0' gives the digit 0 or 1.
    return QByteArray::number(d.id) + d.platform.toUtf8() + d.name.toUtf8() + d.appVersion.toUtf8()
            + QByteArray::number(d.createdAt) + QByteArray::number(d.linkedAt) + QByteArray::number(d.lastActive)
            + char('0' + d.current) + char('0' + d.online);
}

const QList<Kind> &kinds()
{
    // Built on the first call and shared by all tests. The message fixture is listed twice because
    // the local and the plain form have their own readers and writers.
    static const QList<Kind> list{
            {"message local", "message_local.json", true,
             [](const json::Value &v) { return Message::fromLocalJson(v).toJsonText(Form::local); },
             [](QByteArrayView t) { return Message::fromLocalJsonText(t).toJsonText(Form::local); }},
            {"message plain", "message_local.json", true,
             [](const json::Value &v) { return Message::fromJson(v).toJsonText(Form::plain); },
             [](QByteArrayView t) { return Message::fromJsonText(t).toJsonText(Form::plain); }},
            {"chat", "chat.json", true, [](const json::Value &v) { return Chat::fromJson(v).toJsonText(); },
             [](QByteArrayView t) { return Chat::fromJsonText(t).toJsonText(); }},
            {"user", "user.json", true, [](const json::Value &v) { return User::fromJson(v).toJsonText(); },
             [](QByteArrayView t) { return User::fromJsonText(t).toJsonText(); }},
            {"settings", "settings.json", true,
             [](const json::Value &v) { return AccountSettings::fromJson(v).toJsonText(); },
             [](QByteArrayView t) { return AccountSettings::fromJsonText(t).toJsonText(); }},
            {"member", "member.json", false, [](const json::Value &v) { return summary(Member::fromJson(v)); }},
            {"device", "device.json", false, [](const json::Value &v) { return summary(DeviceInfo::fromJson(v)); }},
    };
    return list;
}

QByteArray nested(int depth, const char *open, const char *close)
{
    // nested(2, "[", "]") gives [[]]. With an opener that ends in a member name, the innermost
    // object has no value, as in {"a":{"a":}}, so callers replace {"a":} with {} to get valid JSON
    // of the same depth.
    return QByteArray(open).repeated(depth) + QByteArray(close).repeated(depth);
}

const QList<QByteArray> &hostileValues()
{
    // Each entry must itself be valid JSON, since the tests require it to parse before they use
    // it. The integers sit at the edges of the signed and unsigned 64-bit ranges, and the raw
    // strings leave their escapes for the JSON parser to decode.
    static const QList<QByteArray> list{
            "null",
            "true",
            "false",
            "0",
            "-1",
            "\"\"",
            "\" 12 \"",
            "\"x\"",
            "\"4.5\"",
            "4.9",
            "-4.9",
            "1e300",
            "-1e300",
            "18446744073709551615",
            "-9223372036854775808",
            "9223372036854775807",
            "[]",
            "[1,\"a\",{},null]",
            "{}",
            R"({"a":{"b":[{"c":{}}]}})",
            R"("\u0000\ud83d\ude00\u2028")",
            nested(200, "[", "]"),
            nested(200, "{\"a\":", "}").replace(QByteArray("{\"a\":}"), "{}"),
    };
    return list;
}

// Every value in a document, found by its path of member names and array indices,
// so that each can be replaced in a fresh copy.
using Path = QList<std::variant<QByteArray, rapidjson::SizeType>>;

// Walks depth first with prefix as a stack: a step is pushed before the descent and popped after
// it, so prefix is unchanged on return. For {"a":[5]} it records a, then a[0]. The root gets no
// path of its own; topLevelHostile covers that case.
void collectPaths(const json::Value &v, Path &prefix, QList<Path> &out)
{
    if (v.IsObject()) {
        for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
            // The name is taken with its length, so a NUL inside it does not cut it short.
            prefix.append(QByteArray(it->name.GetString(), it->name.GetStringLength()));
            out.append(prefix);
            collectPaths(it->value, prefix, out);
            prefix.removeLast();
        }
    } else if (v.IsArray()) {
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
            prefix.append(i);
            out.append(prefix);
            collectPaths(v[i], prefix, out);
            prefix.removeLast();
        }
    }
}

// The path must exist in root, as neither the member lookup nor the index is checked here. Callers
// therefore apply paths only to the document they were collected from or to a fresh copy of it.
json::Value &at(json::Value &root, const Path &path)
{
    json::Value *v = &root;
    for (const auto &step : path) {
        // StringRef points at the name without copying it, which is enough because the key value
        // lives only for this lookup.
        if (const QByteArray *name = std::get_if<QByteArray>(&step))
            v = &v->FindMember(json::Value(rapidjson::StringRef(name->constData(), rapidjson::SizeType(name->size()))))
                         ->value;
        else
            v = &(*v)[std::get<rapidjson::SizeType>(step)];
    }
    return *v;
}

// Writes a path for failure messages, for example .media[0].dur.
QByteArray pathText(const Path &path)
{
    QByteArray out;
    for (const auto &step : path) {
        if (const QByteArray *name = std::get_if<QByteArray>(&step))
            out += '.' + *name;
        else
            out += '[' + QByteArray::number(std::get<rapidjson::SizeType>(step)) + ']';
    }
    return out;
}

// Gives the index of the first differing byte: "abc" and "abd" give 2. If one array is a prefix of
// the other, the result is the shorter length, so it is a valid offset for mid() in both.
qsizetype mismatch(const QByteArray &a, const QByteArray &b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// The writer's output is valid JSON (and valid UTF-8) and a fixed point of reading
// and writing again.
bool checkOutput(const Kind &kind, const QByteArray &out, QByteArray *why)
{
    if (!kind.writable)
        return true;
    // Parsing goes through the project's own parser, so the output has to pass the same checks as
    // incoming text.
    json::DocPtr again = json::parse(out);
    if (!again || !again->IsObject()) {
        *why = "invalid output: " + out.left(300);
        return false;
    }
    // One round trip is enough: if the second text equals the first, further rounds start from the
    // same bytes.
    const QByteArray second = kind.readWrite(*again);
    if (second != out) {
        // Starts both excerpts 60 bytes before the difference and clamps at the beginning: a
        // mismatch at 200 shows bytes from 140, one at 20 shows them from 0.
        const qsizetype at = std::max<qsizetype>(0, mismatch(out, second) - 60);
        *why = "not stable:\n  ..." + out.mid(at, 160) + "\n  ..." + second.mid(at, 160);
        return false;
    }
    return true;
}

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace. The test data column and QFETCH need it to carry a Kind.
Q_DECLARE_METATYPE(Kind)

class TestModelsRobust : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test does not run slots ending in _data as tests, so this one only serves the other _data
    // slots, giving them one row per kind.
    void kinds_data()
    {
        QTest::addColumn<Kind>("kind");
        for (const Kind &k : kinds())
            QTest::newRow(k.name) << k;
    }

    // Each value anywhere in a fully populated record, replaced in turn by each
    // hostile value: wrong types, extreme numbers, numeric strings, NUL and line
    // separators, deep nesting.
    void everyFieldHostile_data() { kinds_data(); }
    void everyFieldHostile()
    {
        QFETCH(Kind, kind);
        json::DocPtr base = json::parse(fixtures::golden(QLatin1String(kind.fixture)));
        QVERIFY(base);
        QList<Path> paths;
        Path prefix;
        collectPaths(*base, prefix, paths);
        QVERIFY(!paths.isEmpty());
        int runs = 0;
        for (const Path &path : paths) {
            for (const QByteArray &hostile : hostileValues()) {
                // A fresh copy is needed for each value: replacing an object or array removes its
                // children, and later paths that lead through it would no longer resolve.
                json::Document copy;
                copy.CopyFrom(*base, copy.GetAllocator());
                json::DocPtr value = json::parse(hostile);
                QVERIFY2(value, hostile.constData());
                // The replacement is copied with the allocator of the document that receives it,
                // because value owns its own memory and is gone after this iteration.
                at(copy, path).CopyFrom(*value, copy.GetAllocator());
                QByteArray why;
                QVERIFY2(checkOutput(kind, kind.readWrite(copy), &why),
                         qPrintable(pathText(path) + " = " + hostile.left(40) + ": " + why));
                ++runs;
            }
        }
        // Guards against passing without having tested anything. With the 23 hostile values, a
        // record with 40 paths makes 920 runs.
        QVERIFY(runs > 0);
    }

    // A whole row that is not an object reads as defaults.
    void topLevelHostile_data() { kinds_data(); }
    void topLevelHostile()
    {
        QFETCH(Kind, kind);
        // The expected result comes from reading an empty object, so the test does not repeat the
        // default values of each record.
        const QByteArray defaults = kind.readWrite(*json::emptyObject());
        for (const QByteArray &hostile : hostileValues()) {
            json::DocPtr v = json::parse(hostile);
            QVERIFY(v);
            // The list also holds objects, whose only outer member is "a". They match the defaults
            // as long as no record has a member of that name.
            QCOMPARE(kind.readWrite(*v), defaults);
        }
    }

    // Strings that bypassed validation (a document parsed elsewhere without it)
    // still give valid UTF-8 output.
    void invalidUtf8InValues_data() { kinds_data(); }
    void invalidUtf8InValues()
    {
        QFETCH(Kind, kind);
        json::DocPtr base = json::parse(fixtures::golden(QLatin1String(kind.fixture)));
        QList<Path> paths;
        Path prefix;
        collectPaths(*base, prefix, paths);
        // In order: bytes that never occur in UTF-8, a cut two-byte sequence, a cut three-byte
        // sequence, an overlong slash, an encoded surrogate (U+D800), and a code point beyond
        // U+10FFFF.
        const QList<QByteArray> broken{"\xff\xfe", "a\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
        for (const Path &path : paths) {
            // The cast is needed because at() takes a mutable document; here only the type of the
            // value is looked at.
            if (!at(const_cast<json::Document &>(*base), path).IsString())
                continue;
            for (const QByteArray &bytes : broken) {
                json::Document copy;
                copy.CopyFrom(*base, copy.GetAllocator());
                // SetString copies the bytes into the document without validating them, which is
                // how they get past the parser's checks.
                at(copy, path).SetString(bytes.constData(), rapidjson::SizeType(bytes.size()), copy.GetAllocator());
                QByteArray why;
                QVERIFY2(checkOutput(kind, kind.readWrite(copy), &why), qPrintable(pathText(path) + ": " + why));
            }
        }
    }

    void brokenTextReadsAsDefaults_data()
    {
        // Most rows carry a well-formed id of 5 before the damage, so a reader that kept what it
        // had read up to the error would differ from the defaults.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("invalid utf-8 in a string") << QByteArray("{\"id\":5,\"text\":\"\xff\"}");
        QTest::newRow("invalid utf-8 in a key") << QByteArray("{\"id\":5,\"\xc3\":1}");
        QTest::newRow("lone surrogate escape") << QByteArray(R"({"id":5,"text":"\ud800"})");
        QTest::newRow("too deep") << QByteArray(R"({"id":5,"service":)") + nested(300, "[", "]") + '}';
        // The length is there to catch a parser that recurses once per bracket without a limit and
        // would exhaust the stack.
        QTest::newRow("only brackets") << QByteArray(200000, '{');
        QTest::newRow("truncated") << QByteArray("{\"id\":5,\"text\":\"ab");
        QTest::newRow("nan") << QByteArray(R"({"id":5,"media":[{"dur":NaN}]})");
        QTest::newRow("trailing comma") << QByteArray(R"({"id":5,})");
        QTest::newRow("comment") << QByteArray("{\"id\":5 /* x */}");
    }
    void brokenTextReadsAsDefaults()
    {
        QFETCH(QByteArray, text);
        QCOMPARE(Message::fromLocalJsonText(text), Message{});
        QCOMPARE(Chat::fromJsonText(text), Chat{});
        QCOMPARE(User::fromJsonText(text), User{});
    }

    // Nesting up to the limit is kept and written back exactly; brackets inside
    // strings do not count as nesting.
    void deepButAcceptedService()
    {
        // 250 nested objects plus the record around them make 251 levels, while
        // brokenTextReadsAsDefaults expects 300 nested arrays to be refused.
        QByteArray service = nested(250, "{\"a\":", "}");
        service.replace(QByteArray("{\"a\":}"), "{}");
        // The text holds 100000 opening brackets, so a depth count that ignored string boundaries
        // would reject the record.
        const QByteArray text = "{\"id\":1,\"text\":\"" + QByteArray(100000, '[') + "\",\"service\":" + service + '}';
        const Message m = Message::fromJsonText(text);
        QCOMPARE(m.id, 1);
        QCOMPARE(m.text.size(), 100000);
        QCOMPARE(m.service.text(), service);
        // Expects service to be the last member written, with only the record's closing brace
        // after it.
        QCOMPARE(m.toJsonText().right(service.size() + 1), service + '}');
    }

    // Random damage to every fixture: bytes replaced, deleted and repeated.
    void fuzzedText()
    {
        // The fixed seed gives the same edits on each run, so a failure can be repeated.
        QRandomGenerator rng(20261216);
        // Favours bytes that matter to a JSON parser: structure, number parts, escape letters,
        // control bytes and pieces of UTF-8 sequences. The pick below uses sizeof minus 1 to leave
        // out the terminating NUL.
        static const char alphabet[] = "{}[]\",:.-+e0159 \\utfn\x01\x7f\x80\xbf\xc3\xe2\xf0\xff";
        for (const Kind &kind : kinds()) {
            const QByteArray base = fixtures::golden(QLatin1String(kind.fixture));
            for (int i = 0; i < 4000; ++i) {
                QByteArray t = base;
                const int edits = 1 + int(rng.bounded(4));
                for (int e = 0; e < edits && !t.isEmpty(); ++e) {
                    // bounded() excludes its upper limit, so pos is a valid index; the loop
                    // condition stops once deletions have emptied the text.
                    const int pos = int(rng.bounded(t.size()));
                    switch (rng.bounded(3)) {
                    case 0:
                        t[pos] = alphabet[rng.bounded(int(sizeof(alphabet) - 1))];
                        break;
                    case 1:
                        t.remove(pos, 1 + int(rng.bounded(8)));
                        break;
                    default:
                        // Repeats 1 to 16 bytes in place: "abc" with position 1 and length 2
                        // becomes "abcbc".
                        t.insert(pos, t.mid(pos, 1 + int(rng.bounded(16))));
                        break;
                    }
                }
                // The result is dereferenced unchecked, so this relies on decodeMap giving a
                // document even for text that no longer parses.
                const QByteArray out = kind.readWrite(*models::decodeMap(t));
                QByteArray why;
                QVERIFY2(checkOutput(kind, out, &why),
                         qPrintable(QByteArray(kind.name) + ": " + why + "\ninput: " + t));
                // Rows read straight from their text (parsed in place) read the same.
                if (kind.fromText)
                    QVERIFY2(kind.fromText(t) == out, qPrintable(QByteArray(kind.name) + " from text differs: " + t));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestModelsRobust)
#include "tst_models_robust.moc"
