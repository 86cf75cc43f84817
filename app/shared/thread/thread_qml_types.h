#pragma once

namespace kavru {
class ThemeController;
}

namespace kavru::thread {

class ThreadServices;

// Kavru.Thread: its texts ("ThreadTexts"), services ("ThreadServices"), the
// attachment tile and link text models and the blurhash painter.
void registerThreadQmlTypes(ThemeController& theme, ThreadServices& services);

}  // namespace kavru::thread
