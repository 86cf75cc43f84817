#pragma once

class QQmlEngine;

namespace kavru {

class ThemeController;
class ToastMessenger;

// What the launch page needs: the module import path, a network access that
// refuses everything (no view can fetch anything) and the carrier the views'
// helper items take their services from (filled when the types are
// registered).
void prepareQmlEngine(QQmlEngine& engine);

// Every area's QML types, once per process. The program registers them when
// the service registry exists, before the root view replaces the launch page.
void registerQmlTypes();

// Both, for tests and the gallery.
void configureQmlEngine(QQmlEngine& engine);

// The theme every view of the program follows.
ThemeController& programTheme();

// The toasts every view of the program shows.
ToastMessenger& programToasts();

}  // namespace kavru
