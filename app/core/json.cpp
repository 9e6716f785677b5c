#include "json.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <QStringEncoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace json {

namespace {
// Full precision: a double written back must read as the same double, or a record
// would change a little on every store round trip. UTF-8 is checked before
// parsing, with Qt's vectorised check, which is several times faster than the
// parser's own per-character validation. Numbers are handed over as text and
// converted by DepthLimited::RawNumber.
constexpr unsigned kParseFlags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNumbersAsStringsFlag;
// Deeply nested input is hostile or broken: the parser and every later walk over the
// value recurse once per level, so deeper text is refused.
constexpr int kMaxDepth = 256;

// Forwards the parser's events to the document and stops at the depth limit.
template<typename Doc>
struct DepthLimited {
    Doc &d;
    int depth = 0;
    bool tooDeep = false;

    bool Null() { return d.Null(); }
    bool Bool(bool b) { return d.Bool(b); }
    bool Int(int i) { return d.Int(i); }
    bool Uint(unsigned i) { return d.Uint(i); }
    bool Int64(int64_t i) { return d.Int64(i); }
    bool Uint64(uint64_t i) { return d.Uint64(i); }
    bool Double(double v) { return d.Double(v); }
    // Numbers arrive as their text (the reader has checked the grammar) and are
    // converted here: RapidJSON 1.1 reads a zero significand whose exponent is outside
    // its fast range ("0e134") through __builtin_clzll(0), whose result is undefined,
    // and the value then made is arbitrary (0e134 read as 9223372036854775807 once
    // truncated). std::from_chars is exact, like the full-precision reader otherwise.
    bool RawNumber(const char *s, rapidjson::SizeType n, bool) { return number(s, s + n); }
    bool String(const char *s, rapidjson::SizeType n, bool copy) { return d.String(s, n, copy); }
    bool Key(const char *s, rapidjson::SizeType n, bool copy) { return d.Key(s, n, copy); }
    bool StartObject() { return enter() && d.StartObject(); }
    bool EndObject(rapidjson::SizeType n)
    {
        --depth;
        return d.EndObject(n);
    }
    bool StartArray() { return enter() && d.StartArray(); }
    bool EndArray(rapidjson::SizeType n)
    {
        --depth;
        return d.EndArray(n);
    }

private:
    bool number(const char *s, const char *end)
    {
        // Most numbers are integers: one conversion decides, and only text it leaves
        // unread (a fraction, an exponent, more than 64 bits) is read again as a double.
        if (*s == '-') {
            int64_t v = 0;
            const auto r = std::from_chars(s, end, v);
            if (r.ec == std::errc() && r.ptr == end)
                return d.Int64(v);
        } else {
            uint64_t v = 0;
            const auto r = std::from_chars(s, end, v);
            if (r.ec == std::errc() && r.ptr == end)
                return v <= uint64_t(std::numeric_limits<int64_t>::max()) ? d.Int64(int64_t(v)) : d.Uint64(v);
        }
        double v = 0;
        const auto r = std::from_chars(s, end, v);
        if (r.ec == std::errc::result_out_of_range) {
            // Too small underflows to zero, too large becomes infinite, as strtod does.
            const char *e = std::find_if(s, end, [](char c) { return c == 'e' || c == 'E'; });
            const bool tiny = (e != end && e + 1 < end && e[1] == '-') || (e == end && (*s == '0' || s[1] == '0'));
            const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            v = *s == '-' ? -magnitude : magnitude;
        } else if (r.ec != std::errc() || r.ptr != end) {
            return false;
        }
        return d.Double(v);
    }

    bool enter()
    {
        if (++depth <= kMaxDepth)
            return true;
        tooDeep = true;
        return false;
    }
};

template<unsigned Flags, typename Stream>
struct Source {
    Stream &is;
    rapidjson::ParseResult result;
    bool tooDeep = false;

    template<typename Doc>
    bool operator()(Doc &d)
    {
        DepthLimited<Doc> handler{d};
        // The reader's stack keeps its memory from one parse to the next: store rows are
        // read by the thousand, and a fresh reader would allocate it again for each.
        thread_local rapidjson::Reader reader;
        result = reader.Parse<Flags>(is, handler);
        tooDeep = handler.tooDeep;
        return !result.IsError();
    }
};

// Text that no parse should see: invalid UTF-8, or a NUL byte, which the parser
// would take for the end of the text and so ignore whatever follows it. One pass for
// both: JSON is mostly ASCII, checked eight bytes at a time, and only the bytes of a
// multi-byte sequence are decoded.
bool unreadable(QByteArrayView text, QString *why)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *const end = p + text.size();
    constexpr quint64 kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    while (p < end) {
        if (end - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            if (((w | ((w - kOnes) & ~w)) & kHighs) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c == 0) {
            *why = QStringLiteral("NUL byte in text");
            return true;
        }
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The well-formed sequences of Unicode's table 3-7: no overlong forms, no
        // surrogates, nothing above U+10FFFF.
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            if (c == 0xe0)
                lo = 0xa0;
            else if (c == 0xed)
                hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            if (c == 0xf0)
                lo = 0x90;
            else if (c == 0xf4)
                hi = 0x8f;
        } else {
            *why = QStringLiteral("invalid UTF-8");
            return true;
        }
        if (end - p <= extra) {
            *why = QStringLiteral("invalid UTF-8");
            return true;
        }
        for (int i = 1; i <= extra; ++i) {
            const unsigned char b = p[i];
            if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xbf)) {
                *why = QStringLiteral("invalid UTF-8");
                return true;
            }
        }
        p += extra + 1;
    }
    return false;
}

template<unsigned Flags, typename Stream, typename Doc>
bool parseWith(Doc &doc, Stream &is, QString *error)
{
    Source<Flags, Stream> source{is, {}};
    doc.Populate(source);
    QString why;
    if (source.tooDeep)
        why = QStringLiteral("nesting too deep");
    else if (source.result.IsError())
        why = QString::fromUtf8(rapidjson::GetParseError_En(source.result.Code()));
    else
        return true;
    if (error)
        *error = why;
    doc.SetNull();
    return false;
}

} // namespace

bool parseInto(Document &doc, QByteArrayView text, QString *error)
{
    QString why;
    if (unreadable(text, &why)) {
        if (error)
            *error = why;
        doc.SetNull();
        return false;
    }
    rapidjson::MemoryStream ms(text.data(), size_t(text.size()));
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> is(ms);
    return parseWith<kParseFlags>(doc, is, error);
}

namespace {

template<typename Doc>
bool parseInPlaceInto(Doc &doc, char *buffer, qsizetype size, QString *error)
{
    QString why;
    if (unreadable(QByteArrayView(buffer, size), &why)) {
        if (error)
            *error = why;
        doc.SetNull();
        return false;
    }
    rapidjson::InsituStringStream is(buffer);
    return parseWith<kParseFlags | rapidjson::kParseInsituFlag>(doc, is, error);
}

} // namespace

bool parseInPlace(Document &doc, char *buffer, qsizetype size, QString *error)
{
    return parseInPlaceInto(doc, buffer, size, error);
}

bool parseInPlace(ScratchDocument &doc, char *buffer, qsizetype size, QString *error)
{
    return parseInPlaceInto(doc, buffer, size, error);
}

DocPtr parse(QByteArrayView text, QString *error)
{
    auto doc = std::make_shared<Document>();
    if (!parseInto(*doc, text, error))
        return nullptr;
    return doc;
}

const DocPtr &emptyObject()
{
    static const DocPtr empty = [] {
        auto d = std::make_shared<Document>();
        d->SetObject();
        return DocPtr(d);
    }();
    return empty;
}

DocPtr parseObject(QByteArrayView text)
{
    DocPtr doc = parse(text);
    return doc && doc->IsObject() ? doc : emptyObject();
}

const Value *field(const Value &obj, std::string_view key)
{
    if (!obj.IsObject())
        return nullptr;
    auto it = obj.FindMember(Value(rapidjson::StringRef(key.data(), rapidjson::SizeType(key.size()))));
    return it == obj.MemberEnd() ? nullptr : &it->value;
}

namespace {
qint64 truncated(double d, qint64 def)
{
    if (!std::isfinite(d))
        return def;
    d = std::trunc(d);
    // Out of range: clamp rather than invoke undefined conversion.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

qint64 parseIntText(std::string_view s, qint64 def)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    if (b == e)
        return def;
    bool neg = false;
    if (s[b] == '+' || s[b] == '-') {
        neg = s[b] == '-';
        ++b;
    }
    if (b == e)
        return def;
    // Accumulate negatively so that the minimum value parses too.
    qint64 acc = 0;
    for (size_t i = b; i < e; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return def;
        const int d = c - '0';
        if (acc < (std::numeric_limits<qint64>::min() + d) / 10)
            return def; // does not fit in 64 bits
        acc = acc * 10 - d;
    }
    if (!neg) {
        if (acc == std::numeric_limits<qint64>::min())
            return def;
        return -acc;
    }
    return acc;
}
} // namespace

qint64 toInt(const Value *v, qint64 def)
{
    if (!v)
        return def;
    if (v->IsInt64())
        return v->GetInt64();
    if (v->IsUint64()) // above the signed range
        return std::numeric_limits<qint64>::max();
    if (v->IsNumber())
        return truncated(v->GetDouble(), def);
    if (v->IsString())
        return parseIntText(view(*v), def);
    return def;
}

double toDouble(const Value *v) { return v && v->IsNumber() ? v->GetDouble() : 0.0; }

QString toQString(const Value &s) { return QString::fromUtf8(s.GetString(), qsizetype(s.GetStringLength())); }

std::string_view view(const Value &s) { return std::string_view(s.GetString(), s.GetStringLength()); }

QString toString(const Value *v, const QString &def) { return v && v->IsString() ? toQString(*v) : def; }

QByteArray serialize(const Value &v)
{
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    v.Accept(w);
    return QByteArray(buf.GetString(), qsizetype(buf.GetSize()));
}

RawObject RawObject::of(const Value &v)
{
    RawObject o;
    if (!v.IsObject())
        return o;
    // A value that did not come through parse() may hold invalid UTF-8 or a
    // non-finite number; the writer then stops, and such an object is dropped
    // rather than kept as broken text.
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteValidateEncodingFlag>
            w(buf);
    if (v.Accept(w))
        o._text = QByteArray(buf.GetString(), qsizetype(buf.GetSize()));
    return o;
}

RawObject RawObject::fromText(QByteArrayView text)
{
    DocPtr doc = parse(text);
    return doc && doc->IsObject() ? of(*doc) : RawObject();
}

DocPtr RawObject::parsed() const { return _text.isEmpty() ? nullptr : parse(_text); }

void Writer::value(const QString &v)
{
    // Encoded into one buffer that the writer keeps, rather than a new array per
    // string. A lone surrogate becomes a replacement character, so the output is
    // always valid UTF-8.
    const qsizetype need = v.size() * 3;
    if (_scratch.size() < need)
        _scratch.resize(need);
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const char *end = encoder.appendToBuffer(_scratch.data(), v);
    _w.String(_scratch.constData(), rapidjson::SizeType(end - _scratch.constData()));
}

} // namespace json
