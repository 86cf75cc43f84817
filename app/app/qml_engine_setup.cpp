#include "app/qml_engine_setup.h"

#include "app/network_refusal.h"
#include "features/shell/shell_module.h"
#include "shared/design/design_qml_types.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

#include <mutex>

namespace kavru {

namespace {

// Every area's C++ types, lowest layer first. Type registration is global
// to the process, so it runs once however many engines are made.
void registerAllQmlTypes() {
    registerDesignQmlTypes();
    shell::registerShellQmlTypes(ThemeController::instance());
}

}  // namespace

void configureQmlEngine(QQmlEngine& engine) {
    static std::once_flag registered;
    std::call_once(registered, registerAllQmlTypes);

    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    // The engine does not own its factory; one for the whole process.
    static RefusingNetworkAccessFactory refusingNetwork;
    engine.setNetworkAccessManagerFactory(&refusingNetwork);
}

}  // namespace kavru
