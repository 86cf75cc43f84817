#include "features/shell/shell_module.h"

#include "base/registry/service_registry.h"
#include "features/shell/shell_texts.h"
#include "features/shell/suspended_screen.h"
#include "features/shell/suspension_check.h"

#include <QQmlEngine>

namespace kavru::shell {

void registerShell(ServiceRegistry& registry) {
    registry.registerLazySingleton<ServiceSuspensionCheck>([](ServiceRegistry& r) {
        return std::make_unique<ServiceSuspensionCheck>(
            r.get<AccountSuspensionStore>(), AccountSuspensionApi(r.shared<ApiClient>()), r.get<WsManager>());
    });
    registry.registerAlias<SuspensionCheck, ServiceSuspensionCheck>();
    registry.registerParamFactory<SuspendedCubit, AccountSuspension>(
        [](ServiceRegistry& r, AccountSuspension suspension) {
            return std::make_unique<SuspendedCubit>(suspension, r.get<SuspensionCheck>(), r.get<SessionExit>(),
                                                    r.get<ResumeEvents>(), r.get<Clock>());
        });
}

void registerShellQmlTypes(ThemeController& theme) {
    static TextMap* texts = new TextMap(kShellTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Shell", 1, 0, "ShellTexts", texts);
    qmlRegisterUncreatableType<SuspendedFacade>("Kavru.Shell", 1, 0, "SuspendedFacade",
                                                QStringLiteral("made by the shell for its page"));
}

}  // namespace kavru::shell
