#include "shared/design/design_qml_types.h"

#include "shared/design/design_support.h"
#include "shared/design/design_texts.h"
#include "shared/design/face_sources.h"
#include "shared/design/menu_gestures.h"
#include "shared/design/overlay_watch.h"
#include "shared/design/rounded_image.h"
#include "shared/design/toast_queue.h"
#include "shared/theme/design_fonts.h"
#include "shared/theme/platform_preferences.h"
#include "shared/theme/text_map.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru {

void registerDesignQmlTypes() {
    loadDesignFonts();
    watchPresses();

    // The platform's preferences drive the theme for the life of the
    // process.
    static auto* preferences = new PlatformPreferences();
    preferences->start();
    preferences->bind(ThemeController::instance());

    constexpr const char* uri = "Kavru.Design";
    qmlRegisterSingletonInstance(uri, 1, 0, "Theme", &ThemeController::instance());
    // The theme alone, for the module's own singletons (no import cycle).
    qmlRegisterSingletonInstance("Kavru.Theme", 1, 0, "Theme", &ThemeController::instance());
    static TextMap* texts = new TextMap(kDesignTexts, ThemeController::instance());
    qmlRegisterSingletonInstance(uri, 1, 0, "DesignTexts", texts);
    qmlRegisterSingletonInstance(uri, 1, 0, "Design", &DesignSupport::instance());
    qmlRegisterSingletonInstance(uri, 1, 0, "Toasts", &ToastMessenger::instance());
    qmlRegisterType<FaceSource>(uri, 1, 0, "FaceSource");
    qmlRegisterType<UserNameSource>(uri, 1, 0, "UserNameSource");
    qmlRegisterType<RoundedImage>(uri, 1, 0, "RoundedImage");
    qmlRegisterType<OverlayWatch>(uri, 1, 0, "OverlayWatch");
    qmlRegisterType<SettingsSelection>(uri, 1, 0, "SettingsSelection");
    qmlRegisterType<ContextMenuSpanRecognizer>(uri, 1, 0, "ContextMenuSpanRecognizer");
    qmlRegisterType<DesignTimer>(uri, 1, 0, "DesignTimer");
    qmlRegisterUncreatableType<DesignPalette>(uri, 1, 0, "DesignPalette", QStringLiteral("Theme.colors"));
}

}  // namespace kavru
