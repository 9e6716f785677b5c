#pragma once
// JSON for the whole core: RapidJSON keeps key order and 64-bit integers, which the
// server and the store rely on. Readers here never throw and follow one set of
// tolerance rules; writers put keys in the order they are written.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cmath>
#include <cstring>
#include <cstddef>
#include <memory>
#include <string_view>

namespace json {

using Value = rapidjson::Value;
using Document = rapidjson::Document;

// A parsed document shared by value: a single-flight result is handed to every
// waiter, so replies travel as one immutable document behind a shared pointer.
using DocPtr = std::shared_ptr<const Document>;

// Parses UTF-8 JSON text. Invalid UTF-8 is rejected like any other syntax error.
// Returns null when the text is not valid JSON; *error gets a short reason.
DocPtr parse(QByteArrayView text, QString *error = nullptr);

// Parses text whose top level must be an object; anything else gives an empty object.
// Never fails: a broken store row reads as a record with all defaults.
DocPtr parseObject(QByteArrayView text);

// parse() into a document the caller owns. On failure the document is null.
bool parseInto(Document &doc, QByteArrayView text, QString *error = nullptr);

const DocPtr &emptyObject();

// parseInto() over a buffer that the document may change and then point into: the
// parsed strings are not copied, so the buffer must outlive the document.
// `buffer[size]` must be NUL.
bool parseInPlace(Document &doc, char *buffer, qsizetype size, QString *error = nullptr);

// A document whose parse stack lives in a memory pool too, so that a parse into
// scratch memory allocates nothing; its values are plain Values.
using ScratchDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                                                   rapidjson::MemoryPoolAllocator<>>;
bool parseInPlace(ScratchDocument &doc, char *buffer, qsizetype size, QString *error = nullptr);

// Calls `f` with the top-level object of `text` (an empty object when the text is
// not one) and returns its result by value. The parsed form lives only for the
// call, in scratch memory on the stack, parsed in place: reading a store row
// straight into a record costs no heap allocation beyond the record's own.
// Its strings point into a scratch copy of the text, and RapidJSON's CopyFrom keeps
// such pointers rather than the characters, so `f` must take out what it needs as
// Qt values (the record readers do) and never copy a Value into a longer-lived
// document.
template<typename F>
auto withObject(QByteArrayView text, F &&f)
{
    constexpr qsizetype kScratch = 16 * 1024;
    char text_copy[kScratch];
    std::unique_ptr<char[]> big;
    char *buffer = text_copy;
    if (text.size() >= kScratch) {
        big.reset(new char[size_t(text.size()) + 1]);
        buffer = big.get();
    }
    if (!text.isEmpty())
        std::memcpy(buffer, text.data(), size_t(text.size()));
    buffer[text.size()] = '\0';

    alignas(std::max_align_t) char values[kScratch]; // the pool hands out pieces of it unaligned otherwise
    rapidjson::MemoryPoolAllocator<> pool(values, sizeof values);
    alignas(std::max_align_t) char stack[4 * 1024];
    rapidjson::MemoryPoolAllocator<> stackPool(stack, sizeof stack);
    ScratchDocument doc(&pool, 1024, &stackPool);
    if (!parseInPlace(doc, buffer, text.size()) || !doc.IsObject())
        return f(static_cast<const Value &>(*emptyObject()));
    return f(static_cast<const Value &>(doc));
}

// The member `key` of `obj`, or null when `obj` is not an object or lacks it.
const Value *field(const Value &obj, std::string_view key);

// Tolerant readers of one member.
// Integer: integral numbers as they are, other numbers truncated toward zero, strings
// holding an optional sign and decimal digits (white space around allowed); else `def`.
qint64 toInt(const Value *v, qint64 def = 0);
inline qint64 getInt(const Value &obj, std::string_view key, qint64 def = 0) { return toInt(field(obj, key), def); }
// Double: any number; anything else (numeric strings too) gives 0.
double toDouble(const Value *v);
inline double getDouble(const Value &obj, std::string_view key) { return toDouble(field(obj, key)); }
// Boolean: true only for the literal true.
inline bool getBool(const Value &obj, std::string_view key)
{
    const Value *v = field(obj, key);
    return v && v->IsTrue();
}
// Boolean defaulting to true: false only for the literal false.
inline bool getBoolTrue(const Value &obj, std::string_view key)
{
    const Value *v = field(obj, key);
    return !(v && v->IsFalse());
}
// Text: a string as it is, else `def`.
QString toString(const Value *v, const QString &def = {});
inline QString getString(const Value &obj, std::string_view key, const QString &def = {})
{
    return toString(field(obj, key), def);
}
// Nested object: the member when it is an object, else null.
inline const Value *getObject(const Value &obj, std::string_view key)
{
    const Value *v = field(obj, key);
    return v && v->IsObject() ? v : nullptr;
}
// The object members of an array member, in order; other elements are skipped.
template<typename F>
void forEachObject(const Value &obj, std::string_view key, F &&f)
{
    const Value *v = field(obj, key);
    if (!v || !v->IsArray())
        return;
    for (const Value &e : v->GetArray())
        if (e.IsObject())
            f(e);
}
template<typename F>
void forEachObjectIn(const Value &array, F &&f)
{
    if (!array.IsArray())
        return;
    for (const Value &e : array.GetArray())
        if (e.IsObject())
            f(e);
}

QString toQString(const Value &stringValue);
std::string_view view(const Value &stringValue);

// Compact JSON text of a value, keys in their stored order.
QByteArray serialize(const Value &v);

// A nested free-form object kept as its compact JSON text, so that the record
// holding it stays a plain copyable value and writes the object back exactly as
// it was read. Only a parsed object or a text that parses as one gets in, so the
// writer can copy the text without checking it again.
class RawObject {
public:
    RawObject() = default; // none

    // The object's text; none when `v` is not an object.
    static RawObject of(const Value &v);
    // None unless `text` is a JSON object.
    static RawObject fromText(QByteArrayView text);

    bool isNull() const { return _text.isEmpty(); }
    explicit operator bool() const { return !_text.isEmpty(); }
    const QByteArray &text() const { return _text; }
    // The object parsed again; null when none.
    DocPtr parsed() const;

    bool operator==(const RawObject &) const = default;

private:
    QByteArray _text;
};

// Streaming writer with the helpers every record's toJson uses.
class Writer {
public:
    // Room for a typical message row up front, so that writing one grows the buffer
    // rarely.
    Writer() : _buf(nullptr, 1024), _w(_buf) {}

    void beginObject() { _w.StartObject(); }
    void endObject() { _w.EndObject(); }
    void beginArray() { _w.StartArray(); }
    void endArray() { _w.EndArray(); }
    void key(std::string_view k) { _w.Key(k.data(), rapidjson::SizeType(k.size())); }

    void value(qint64 v) { _w.Int64(v); }
    void value(int v) { _w.Int64(v); }
    // JSON has no NaN or infinity; RapidJSON would silently write nothing and
    // leave broken text, so such a value is written as null.
    void value(double v)
    {
        if (std::isfinite(v))
            _w.Double(v);
        else
            _w.Null();
    }
    void value(bool v) { _w.Bool(v); }
    void value(const QString &v);
    void value(std::string_view v) { _w.String(v.data(), rapidjson::SizeType(v.size())); }
    void value(const char *v) { value(std::string_view(v)); }
    void null() { _w.Null(); }
    // Copies a parsed value (a nested map kept as JSON).
    void raw(const Value &v) { v.Accept(_w); }
    void raw(const RawObject &o)
    {
        if (o)
            _w.RawValue(o.text().constData(), size_t(o.text().size()), rapidjson::kObjectType);
        else
            _w.Null();
    }

    template<typename T>
    void member(std::string_view k, const T &v)
    {
        key(k);
        value(v);
    }
    // Optional members: written only when non-empty, non-zero or true.
    void optInt(std::string_view k, qint64 v)
    {
        if (v != 0)
            member(k, v);
    }
    // A non-finite value counts as absent.
    void optDouble(std::string_view k, double v)
    {
        if (v != 0 && std::isfinite(v))
            member(k, v);
    }
    void optBool(std::string_view k, bool v)
    {
        if (v)
            member(k, true);
    }
    void optString(std::string_view k, const QString &v)
    {
        if (!v.isEmpty())
            member(k, v);
    }

    QByteArray bytes() const { return QByteArray(_buf.GetString(), qsizetype(_buf.GetSize())); }
    bool complete() const { return _w.IsComplete(); }

private:
    rapidjson::StringBuffer _buf;
    rapidjson::Writer<rapidjson::StringBuffer> _w;
    QByteArray _scratch; // UTF-8 of the string being written, reused
};

} // namespace json
