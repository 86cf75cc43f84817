#pragma once

// An area's texts as QML sees them: one property per named text, holding
// the text of the view language and changing with it. An area declares its
// texts once, in `<area>_texts.h`, as a table of named `TextPair`s; its
// module registers a `TextMap` of that table as the QML singleton
// "<Area>Texts", so a view binds `text: ShellTexts.suspendedTitle` and
// never chooses between languages itself.

#include "l10n/app_localizations.h"

#include <QQmlPropertyMap>

#include <span>

namespace kavru {

class ThemeController;

struct NamedText {
    const char* name;
    TextPair text;
};

class TextMap final : public QQmlPropertyMap {
    Q_OBJECT
public:
    TextMap(std::span<const NamedText> table, ThemeController& theme, QObject* parent = nullptr);

private:
    void fill(const QString& language);

    std::span<const NamedText> table_;
};

}  // namespace kavru
