#pragma once

namespace kavru {

class ThemeController;

// Kavru.Composer: the composer's texts ("ComposerTexts"), its controller and
// the field's mention painter.
void registerComposerQmlTypes(ThemeController& theme);

}  // namespace kavru
