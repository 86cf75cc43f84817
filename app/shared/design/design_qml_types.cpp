#include "shared/design/design_qml_types.h"

#include "shared/design/design_texts.h"
#include "shared/design/face_sources.h"
#include "shared/design/menu_gestures.h"
#include "shared/design/overlay_watch.h"
#include "shared/design/bounded_image_item.h"
#include "shared/design/rounded_image.h"
#include "shared/theme/design_fonts.h"

#include <QQmlEngine>

namespace kavru {

DesignRuntime::DesignRuntime(Clock& clock, media::FaceReads* faces, media::AvatarReads* avatars,
                             EngineServices& carrier)
    : services_(clock, faces, avatars),
      theme_(clock),
      toasts_(clock),
      support_(services_, theme_),
      texts_(kDesignTexts, theme_),
      carrier_(carrier) {
    carrier_.provide(services_);
    carrier_.provide(theme_);
}

void registerDesignQmlTypes(DesignRuntime& design) {
    loadDesignFonts();
    watchPresses();

    // The platform's preferences drive the theme for the life of the
    // process.
    design.preferences().start();
    design.preferences().bind(design.theme());

    constexpr const char* uri = "Kavru.Design";
    qmlRegisterSingletonInstance(uri, 1, 0, "Theme", &design.theme());
    // The theme alone, for the module's own singletons (no import cycle).
    qmlRegisterSingletonInstance("Kavru.Theme", 1, 0, "Theme", &design.theme());
    qmlRegisterSingletonInstance(uri, 1, 0, "DesignTexts", &design.texts());
    qmlRegisterSingletonInstance(uri, 1, 0, "Design", &design.support());
    qmlRegisterSingletonInstance(uri, 1, 0, "Toasts", &design.toasts());
    qmlRegisterType<FaceSource>(uri, 1, 0, "FaceSource");
    qmlRegisterType<UserNameSource>(uri, 1, 0, "UserNameSource");
    qmlRegisterType<RoundedImage>(uri, 1, 0, "RoundedImage");
    qmlRegisterType<BoundedImage>(uri, 1, 0, "BoundedImage");
    qmlRegisterType<OverlayWatch>(uri, 1, 0, "OverlayWatch");
    qmlRegisterType<ContextMenuSpanRecognizer>(uri, 1, 0, "ContextMenuSpanRecognizer");
    qmlRegisterType<DesignTimer>(uri, 1, 0, "DesignTimer");
    qmlRegisterUncreatableType<DesignPalette>(uri, 1, 0, "DesignPalette", QStringLiteral("Theme.colors"));
}

}  // namespace kavru
