/*
 * Ties each setting to a fixed text key, a typed getter with its default, and in most cases a
 * setter. Getters go through one of four readers, which fall back to the default when the stored
 * value is missing or of a kind they do not accept, so reading a setting never reports an error.
 * Setters all go through _set, which writes first and signals afterwards. Defaults are never
 * written, so changing one here reaches every user who has not set that key.
 */
#include "prefs.h"

#include <QSettings>

#include <cmath>
#include <limits>

namespace {

constexpr const char *kOrganisation = "Quorvel";
constexpr const char *kApplication = "Quorvel";

constexpr double kDefaultTextSize = 15;

QString key(const char *k) { return QString::fromLatin1(k); }

} // namespace

std::unique_ptr<Prefs> Prefs::load(QObject *parent)
{
    // The two names decide where the platform keeps the settings; with other names, existing
    // settings would no longer be found.
    return std::make_unique<Prefs>(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                               key(kOrganisation), key(kApplication)),
                                   parent);
}

std::unique_ptr<Prefs> Prefs::loadFile(const QString &path, QObject *parent)
{
    return std::make_unique<Prefs>(std::make_unique<QSettings>(path, QSettings::IniFormat), parent);
}

Prefs::Prefs(std::unique_ptr<QSettings> settings, QObject *parent) : QObject(parent), _settings(std::move(settings)) {}

// Defined here because the header only forward-declares QSettings, and destroying the unique_ptr
// needs the complete type.
Prefs::~Prefs() = default;

// The INI form and the registry keep texts only for some kinds, so each reader
// accepts its own kind and the text spelling of it, and nothing else.
bool Prefs::readBool(const char *k, bool def) const
{
    const QVariant v = _settings->value(key(k));
    if (!v.isValid())
        return def;
    // A value set during this run is still a boolean; one loaded from an INI file comes back as
    // text.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        // The match is exact: "True", "1" or a stored number 1 gives the default.
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    return def;
}

int Prefs::readInt(const char *k, int def) const
{
    const QVariant v = _settings->value(key(k));
    if (!v.isValid())
        return def;
    bool ok = false;
    qlonglong n = 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        n = v.toLongLong(&ok);
        break;
    case QMetaType::QString:
        n = v.toString().trimmed().toLongLong(&ok);
        break;
    default:
        break;
    }
    // Parsing in 64 bits lets this check catch what int cannot hold: "3000000000" parses well but
    // exceeds 2147483647, so the default is returned instead of a wrapped number. Texts such as
    // "1.5" and kinds not listed above leave ok false and end here too.
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return def;
    return int(n);
}

double Prefs::readDouble(const char *k, double def) const
{
    const QVariant v = _settings->value(key(k));
    if (!v.isValid())
        return def;
    bool ok = false;
    double d = 0;
    // Whole numbers count as well, so a stored 15 reads as 15.0. Text is parsed with a decimal
    // point whatever the system language: "15.5" is read, "15,5" gives the default.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        d = v.toDouble(&ok);
        break;
    case QMetaType::QString:
        d = v.toString().trimmed().toDouble(&ok);
        break;
    default:
        break;
    }
    // A NaN or infinite size would reach font code; it reads as unset.
    if (!ok || !std::isfinite(d))
        return def;
    return d;
}

QString Prefs::readString(const char *k, const QString &def) const
{
    const QVariant v = _settings->value(key(k));
    // A missing key yields an invalid variant, which fails this test too. A stored empty text
    // passes and is returned as it is, not replaced by the default.
    if (v.typeId() != QMetaType::QString)
        return def;
    return v.toString();
}

bool Prefs::notifications() const { return readBool("notifications", true); }
bool Prefs::notifyPreview() const { return readBool("notify_preview", true); }
bool Prefs::notifySound() const { return readBool("notify_sound", true); }
bool Prefs::inAppSounds() const { return readBool("in_app_sounds", true); }
bool Prefs::closeToTray() const { return readBool("close_to_tray", true); }
bool Prefs::autoPhotos() const { return readBool("auto_photos", true); }
bool Prefs::compressPhotos() const { return readBool("compress_photos", true); }
bool Prefs::enterSends() const { return readBool("enter_sends", true); }
QString Prefs::theme() const { return readString("theme", QStringLiteral("system")); }
int Prefs::accent() const { return readInt("accent", 0); }
int Prefs::wallpaper() const { return readInt("wallpaper", 0); }
double Prefs::textSize() const { return readDouble("text_size", kDefaultTextSize); }
QString Prefs::language() const { return readString("language", QString()); }
QString Prefs::server() const { return readString("server", QString()); }
// One text of emoji joined by spaces: no emoji holds a space.
QStringList Prefs::recentEmoji() const { return readString("recent_emoji", QString()).split(u' ', Qt::SkipEmptyParts); }

// Only the exact texts "light" and "dark" choose a fixed theme; anything else, "Dark" included,
// follows the system.
Prefs::ThemeMode Prefs::themeMode() const
{
    const QString t = theme();
    if (t == QLatin1String("light"))
        return ThemeMode::light;
    if (t == QLatin1String("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

// Each key here must match the one its getter reads, and it is also the text that keyChanged
// carries to listeners.
void Prefs::setNotifications(bool v) { _set(key("notifications"), v); }
void Prefs::setNotifyPreview(bool v) { _set(key("notify_preview"), v); }
void Prefs::setNotifySound(bool v) { _set(key("notify_sound"), v); }
void Prefs::setInAppSounds(bool v) { _set(key("in_app_sounds"), v); }
void Prefs::setCloseToTray(bool v) { _set(key("close_to_tray"), v); }
void Prefs::setAutoPhotos(bool v) { _set(key("auto_photos"), v); }
void Prefs::setCompressPhotos(bool v) { _set(key("compress_photos"), v); }
void Prefs::setEnterSends(bool v) { _set(key("enter_sends"), v); }
void Prefs::setTheme(const QString &v) { _set(key("theme"), v); }
void Prefs::setAccent(int v) { _set(key("accent"), v); }
void Prefs::setWallpaper(int v) { _set(key("wallpaper"), v); }
void Prefs::setTextSize(double v) { _set(key("text_size"), v); }
void Prefs::setLanguage(const QString &v) { _set(key("language"), v); }
// An empty list is stored as "", which the getter's SkipEmptyParts turns back into an empty list.
// An entry with a space inside would come back as two.
void Prefs::setRecentEmoji(const QStringList &v) { _set(key("recent_emoji"), v.join(u' ')); }

void Prefs::_set(const QString &k, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        // QSettings updates its memory at once and persists later; a failed
        // persist is not reported, as the value stays set for this run.
        _settings->setValue(k, value);
        break;
    default:
        break;
    }
    // Directly connected slots run inside the setter, after the write, so a getter called from
    // them returns the new value. Nothing compares old and new: a slot that writes the same key
    // again would trigger itself without end.
    Q_EMIT keyChanged(k);
    Q_EMIT changed();
}

// sync() also takes in changes another process made to the same store, so getters may return new
// values afterwards without any signal.
void Prefs::flush() { _settings->sync(); }
