#include "features/whats_new/whats_new_module.h"

#include "features/whats_new/latest_notes.h"
#include "features/whats_new/whats_new.h"
#include "features/whats_new/whats_new_after_shell.h"
#include "features/whats_new/whats_new_texts.h"

#include "base/registry/service_registry.h"
#include "features/conversations/conversation_calls.h"
#include "features/shell/shell_ports.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

#include <memory>

namespace kavru::whats_new {

namespace {

constexpr char kUri[] = "Kavru.WhatsNew";

// A call that is neither idle nor ended, or a voice room the shell shows a
// bar for (connecting, in the room, or lost).
class CallBlocOrRoomWatch final : public CallOrRoomWatch {
public:
    CallBlocOrRoomWatch(conversations::CallBloc& calls, shell::VoiceRoomWatch& rooms) : calls_(calls), rooms_(rooms) {}
    bool inCallOrRoom() const override {
        const calls::CallState state = calls_.state().current.state;
        return (state != calls::CallState::idle && state != calls::CallState::ended) || rooms_.showsBar();
    }
    std::vector<Subscription> watch(std::function<void()> changed) override {
        std::vector<Subscription> subscriptions;
        subscriptions.push_back(calls_.stream().listen([changed](const conversations::CallBlocState&) { changed(); }));
        subscriptions.push_back(rooms_.showsBarChanges().listen([changed](const bool&) { changed(); }));
        return subscriptions;
    }

private:
    conversations::CallBloc& calls_;
    shell::VoiceRoomWatch& rooms_;
};

// Hands each placed `WhatsNewAfterShell` view its holder, owned by the view.
class WhatsNewDoor final : public QObject {
    Q_OBJECT

public:
    WhatsNewDoor(ServiceRegistry& registry, ThemeController& theme) : registry_(registry), theme_(theme) {}

    Q_INVOKABLE QObject* afterShell(QObject* view) {
        if (!registry_.isRegistered<WhatsNew>() || !registry_.isRegistered<conversations::CallBloc>() ||
            !registry_.isRegistered<shell::VoiceRoomWatch>()) {
            return nullptr;
        }
        if (!calls_) {
            calls_ = std::make_unique<CallBlocOrRoomWatch>(registry_.get<conversations::CallBloc>(),
                                                           registry_.get<shell::VoiceRoomWatch>());
        }
        ThemeController* theme = &theme_;
        return new WhatsNewAfterShell(
            registry_.get<WhatsNew>(), *calls_,
            [theme]() -> const AppLocalizations& { return lookupAppLocalizations(theme->language()); }, view);
    }

signals:
    // The newest notes, asked for from the About page.
    void latestAsked(const QVariantMap& content);

private:
    ServiceRegistry& registry_;
    ThemeController& theme_;
    std::unique_ptr<CallBlocOrRoomWatch> calls_;
};

}  // namespace

void registerWhatsNew(ServiceRegistry& registry) {
    addWhatsNewQmlModule(registry);
    registry.registerLazySingleton<WhatsNew>(
        [](ServiceRegistry& r) { return std::make_unique<WhatsNew>(r.get<WhatsNewSeenService>()); });
    registry.registerAlias<WhatsNewWatch, WhatsNew>();
    registry.registerLazySingleton<LatestNotesSheet>([] { return std::make_unique<LatestNotesSheet>(); });
}

void registerWhatsNewQmlTypes(ThemeController& theme, ServiceRegistry& registry) {
    static TextMap* texts = new TextMap(kWhatsNewTexts, theme);
    qmlRegisterSingletonInstance(kUri, 1, 0, "WhatsNewTexts", texts);
    static WhatsNewDoor* door = [&registry, &theme] {
        auto* made = new WhatsNewDoor(registry, theme);
        if (registry.isRegistered<LatestNotesSheet>())
            QObject::connect(&registry.get<LatestNotesSheet>(), &LatestNotesSheet::asked, made,
                             &WhatsNewDoor::latestAsked);
        return made;
    }();
    qmlRegisterSingletonInstance(kUri, 1, 0, "WhatsNewDoor", door);
    qmlRegisterUncreatableType<WhatsNewAfterShell>(kUri, 1, 0, "WhatsNewAfterShellHolder",
                                                   QStringLiteral("made by WhatsNewDoor"));
}

void addWhatsNewQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.WhatsNew"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        registerWhatsNewQmlTypes(design.theme(), r);
                                    }});
}

}  // namespace kavru::whats_new

#include "whats_new_module.moc"
