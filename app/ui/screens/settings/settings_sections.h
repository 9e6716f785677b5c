#pragma once
// Every settings section as one entry: where the hub shows it, its row's icon and texts,
// and what a tap opens (a page with its card height, or an action of its own). The hub
// lays its card and rows out from this table and one opener serves every
// `pages::SettingsPage` from it, so a new section is one more entry.

#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class QWidget;

namespace settings {

struct Section {
    enum class Place {
        Card,   // the profile card at the top of the hub
        Row,    // a row of the hub, in the table's order
        Inside, // no place on the hub: another section's page opens it
    };
    // Names the section in `pages::SettingsPage`; a row's object name is "row." and this.
    const char *id;
    Place place = Place::Inside;
    const char *icon = nullptr;
    // A row's texts in the current language; a missing one is left empty.
    QString (*title)() = nullptr;
    QString (*subtitle)() = nullptr;
    QString (*value)(const UiContext &ctx) = nullptr;
    // A row opening a group of its own: a line with space above and below it first.
    bool gapAbove = false;
    // The page the section opens, or nullptr when it cannot open now (or has an action).
    QWidget *(*page)(const UiContext &ctx) = nullptr;
    // Its card height (0: the default).
    int height = 0;
    // What a tap does instead of opening a page of this table.
    void (*act)(QWidget *context, const UiContext &ctx) = nullptr;
};

// All sections, the hub's card and rows in the order they show.
const QList<Section> &sections();
// The section with `id`, or nullptr.
const Section *section(const QString &id);

// The language sheet: the choice, then the language and the preference.
QCoro::Task<> chooseLanguage(QWidget *context, UiContext ctx);

} // namespace settings
