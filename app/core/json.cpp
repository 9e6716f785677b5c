#include "json.h"

#include <rapidjson/error/en.h>

#include <cmath>
#include <limits>

namespace json {

namespace {
// Full precision: a double written back must read as the same double, or a record
// would change a little on every store round trip.
constexpr unsigned kParseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
// Deeply nested input is hostile or broken; RapidJSON's recursive parser would use
// one stack frame per level, so such text is refused before parsing.
constexpr int kMaxDepth = 256;

bool tooDeep(QByteArrayView text)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

} // namespace

DocPtr parse(QByteArrayView text, QString *error)
{
    if (tooDeep(text)) {
        if (error)
            *error = QStringLiteral("nesting too deep");
        return nullptr;
    }
    auto doc = std::make_shared<Document>();
    doc->Parse<kParseFlags>(text.data(), size_t(text.size()));
    if (doc->HasParseError()) {
        if (error)
            *error = QString::fromUtf8(rapidjson::GetParseError_En(doc->GetParseError()));
        return nullptr;
    }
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

double toDouble(const Value *v)
{
    return v && v->IsNumber() ? v->GetDouble() : 0.0;
}

QString toQString(const Value &s)
{
    return QString::fromUtf8(s.GetString(), qsizetype(s.GetStringLength()));
}

std::string_view view(const Value &s)
{
    return std::string_view(s.GetString(), s.GetStringLength());
}

QString toString(const Value *v, const QString &def)
{
    return v && v->IsString() ? toQString(*v) : def;
}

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
        o.text_ = QByteArray(buf.GetString(), qsizetype(buf.GetSize()));
    return o;
}

RawObject RawObject::fromText(QByteArrayView text)
{
    DocPtr doc = parse(text);
    return doc && doc->IsObject() ? of(*doc) : RawObject();
}

DocPtr RawObject::parsed() const
{
    return text_.isEmpty() ? nullptr : parse(text_);
}

void Writer::value(const QString &v)
{
    const QByteArray u = v.toUtf8();
    w_.String(u.constData(), rapidjson::SizeType(u.size()));
}

} // namespace json
