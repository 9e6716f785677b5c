#pragma once
// Data and storage: automatic photo loading, photo compression, the size of the
// downloaded media with their clearing, and the server's limit on one file.

#include "settings_controls.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>

#include <optional>

class Prefs;

namespace shared {
class MenuRow;
class SectionText;
} // namespace shared

namespace settings {

class DataSettingsScreen : public SurfacePage {
    Q_OBJECT
public:
    explicit DataSettingsScreen(const UiContext &ctx, QWidget *parent = nullptr);

    SwitchRow *photosRow() const { return _photos; }
    SwitchRow *compressRow() const { return _compress; }
    shared::MenuRow *sizeRow() const { return _size; }
    shared::MenuRow *clearRow() const { return _clear; }
    shared::SectionText *limitHint() const { return _limit; }
    const std::optional<qint64> &cacheSize() const { return _cacheSize; }

    // Measures the media cache off the UI thread; the answer shows while the page exists.
    QCoro::Task<> _measure();
    // "Clear downloads": asks, clears, measures again, then "Done" while still shown.
    QCoro::Task<> clear();
    void refresh();

private:
    Prefs *prefs() const;

    UiContext _ctx;
    std::optional<qint64> _cacheSize;
    common::PageBar *_bar;
    QList<shared::SectionText *> _titles;
    SwitchRow *_photos;
    SwitchRow *_compress;
    shared::MenuRow *_size;
    shared::MenuRow *_clear;
    shared::SectionText *_limit;
};

} // namespace settings
