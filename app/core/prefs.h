#pragma once
// The user's local settings on this device, over QSettings. No copy of the values is
// kept here: QSettings holds them in memory once loaded, every getter reads it and
// every setter writes it (persisted later by QSettings itself).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSettings;

class Prefs : public QObject {
    Q_OBJECT
public:
    enum class ThemeMode { system, light, dark };

    // The per-user preference store of the platform (registry on Windows, an INI
    // file elsewhere), loaded once.
    static std::unique_ptr<Prefs> load(QObject *parent = nullptr);
    // A preference store in the INI file at `path`; tests and a portable set-up.
    static std::unique_ptr<Prefs> loadFile(const QString &path, QObject *parent = nullptr);

    explicit Prefs(std::unique_ptr<QSettings> settings, QObject *parent = nullptr);
    ~Prefs() override;

    bool notifications() const;
    bool notifyPreview() const;
    bool notifySound() const;
    bool inAppSounds() const;
    bool closeToTray() const;
    bool autoPhotos() const;
    bool compressPhotos() const;
    bool enterSends() const;
    QString theme() const;
    ThemeMode themeMode() const;
    int accent() const;
    // Raw stored index; views clamp it to the presets they have.
    int wallpaper() const;
    double textSize() const;
    QString language() const;
    // The emoji picked last, newest first (the picker keeps at most 28).
    QStringList recentEmoji() const;
    // Read only: no screen writes the server address.
    QString server() const;

    void setNotifications(bool v);
    void setNotifyPreview(bool v);
    void setNotifySound(bool v);
    void setInAppSounds(bool v);
    void setCloseToTray(bool v);
    void setAutoPhotos(bool v);
    void setCompressPhotos(bool v);
    void setEnterSends(bool v);
    void setTheme(const QString &v);
    void setAccent(int v);
    void setWallpaper(int v);
    void setTextSize(double v);
    void setLanguage(const QString &v);
    void setRecentEmoji(const QStringList &v);

    // Writes a boolean, integer, double or text under `key` (any other kind is not
    // written) and then notifies in every case: keyChanged(key) first, then changed().
    void _set(const QString &key, const QVariant &value);

    // Writes pending values to the backing store now; QSettings otherwise does it
    // on its own from the event loop or at destruction.
    void flush();

Q_SIGNALS:
    // Every write, whatever the key: for listeners that re-read everything they show.
    void changed();
    // The same write naming its key, for listeners whose work is costly and that act on
    // a few keys only (a slider writes "text_size" at every step).
    void keyChanged(const QString &key);

private:
    // Stored values of the wrong kind (left by a hand edit or an older build) read
    // as the default rather than as garbage.
    bool readBool(const char *key, bool def) const;
    int readInt(const char *key, int def) const;
    double readDouble(const char *key, double def) const;
    QString readString(const char *key, const QString &def) const;

    std::unique_ptr<QSettings> _settings;
};
