#pragma once

// The program's own pages over fakes, for the views' tests and the gallery:
// the update card and page over a self-update whose host the test plays,
// and the root view over stores the test fills (with the shell's routes
// over fakes, if asked for).

#include "app/qml_engine_setup.h"
#include "app/update_screens.h"
#include "platform/url/url_opener.h"
#include "tests/fakes/shell/shell_navigation.h"

#include <QObject>
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "app/root_facade.h"
#include "app/self_update.h"
#include "base/async/spawn.h"
#include "base/time/manual_clock.h"
#include "core/links/app_link_door.h"
#include "features/shell/view_doors.h"
#include "tests/fakes/app/fake_auth_session.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/fakes/shell/shell_fakes.h"
#endif

#include <memory>
#include <vector>

namespace kavru::test {

// The host's updater as the test plays it.
class ScriptedRunner final : public SelfUpdateRunner {
public:
    void start(HostCall onHostCall) override { host = std::move(onHostCall); }
    QCoro::Task<QVariant> state() override {
        QVariantMap answer{{"available", available}};
        if (!readyVersion.isEmpty()) answer.insert({{"ready", true}, {"version", readyVersion}});
        co_return answer;
    }
    QCoro::Task<QVariant> install() override {
        ++installs;
        co_return installAnswer;
    }
    QCoro::Task<> later() override {
        ++laters;
        co_return;
    }
    HostCall host;
    bool available = true;
    // A downloaded update the host reports in its first answer.
    QString readyVersion;
    QVariant installAnswer = true;
    int installs = 0;
    int laters = 0;
};

class RecordingOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened << url.toString();
        return true;
    }
    QStringList opened;
};

// The services behind a root view: stores the test fills, preferences over
// a memory keychain.
class RootRig {
public:
    class Languages final : public SystemLanguages {
    public:
        QStringList preferredLocales() const override { return {"en-US"}; }
        void watch(std::function<void()>) override {}
    };
    class NoWatch final : public WhatsNewWatch {
    public:
        void watchStart(session::AuthSession&) override {}
    };

    // No links arrive from the desktop.
    class NoLinks final : public AppLinkSource {
    public:
        void listen(std::function<void(const QString&)>) override {}
    };

    // `routes`: the routed screen and the overlays around it; none: no routes.
    RootFacade* make(UrlOpener& opener, QObject* parent, shell::test::ShellNavigation* routes = nullptr) {
        RootOverlays overlays;
        if (routes) {
            overlays.router = routes->router();
            overlays.voiceBar = routes->voiceBarHost();
            overlays.incomingCalls = routes->incomingCalls();
        }
        return new RootFacade(
            suspension, updates, selfUpdate, themeMode, language, programTheme(), opener, session, whatsNew, links,
            door,
            [this](const AccountSuspension& s) {
                return std::make_unique<shell::SuspendedCubit>(s, check, exit, resumes, clock);
            },
            doors, noiseFallback, overlays, nullptr, parent);
    }

    MemoryKeychainStore keychain;
    AccountSuspensionStore suspension;
    AppUpdateStore updates;
    SelfUpdate selfUpdate{std::make_unique<NoUpdateFramework>(), std::nullopt};
    ThemeModeService themeMode{keychain};
    LanguageChoiceService choice{keychain};
    Languages system;
    EffectiveLanguage language{choice, system};
    ManualClock clock{0};
    shell::test::FakeSuspensionCheck check;
    shell::test::FakeSessionExit exit;
    shell::test::FakeResumeEvents resumes;
    NoWatch whatsNew;
    Observable<bool> noiseFallback{false};
    // The session controller: the root asks it to restore once; nothing
    // answers.
    FakeAuthSession session;
    NoLinks links;
    AppLinkDoor door{session, QStringLiteral("kavru.app")};
    shell::ViewDoors doors;
};

class AppScreens : public QObject {
    Q_OBJECT
    // The self-update has read the host's first answer.
    Q_PROPERTY(bool started READ started NOTIFY changed)
    Q_PROPERTY(int installs READ installs NOTIFY changed)
    Q_PROPERTY(int laters READ laters NOTIFY changed)
    Q_PROPERTY(QStringList opened READ opened NOTIFY changed)

public:
    // A self-update whose host runs an updater (or, not `available`, none).
    Q_INVOKABLE void reset(bool available, bool installSucceeds, const QString& readyVersion = {}) {
        auto runner = std::make_unique<ScriptedRunner>();
        runner->available = available;
        runner->readyVersion = readyVersion;
        runner->installAnswer = installSucceeds;
        runner_ = runner.get();
        updates_.push_back(
            std::make_unique<SelfUpdate>(std::move(runner), QStringLiteral("https://kavru.app/download/macos")));
        started_ = false;
        // Only the newest update's start counts: an earlier one finishing
        // late must not report this one as started.
        const int generation = ++generation_;
        auto starting = [](SelfUpdate& update, AppScreens* self, int generation) -> QCoro::Task<> {
            auto running = update.start();
            co_await running;
            if (generation != self->generation_) co_return;
            self->started_ = true;
            emit self->changed();
        };
        spawn(starting(*updates_.back(), this, generation), "scripted self-update");
    }
    Q_INVOKABLE void hostCalls(const QString& method, const QVariant& argument) {
        runner_->host(method, argument);
        emit changed();
    }
    Q_INVOKABLE QObject* prompt() { return new UpdatePromptFacade(*updates_.back(), programTheme(), opener_, this); }
    // The card of a host that has downloaded `version`.
    Q_INVOKABLE QObject* readyPrompt(const QString& version) {
        reset(true, false, version);
        return prompt();
    }
    Q_INVOKABLE QObject* page(const QString& minimum, const QString& address) {
        if (updates_.empty()) reset(false, false);
        AppUpdate required{minimum, address.isEmpty() ? std::nullopt : std::optional<QString>(address)};
        return new UpdatePageFacade(required, *updates_.back(), programTheme(), opener_, this);
    }
    bool started() const { return started_; }
    // A root view over fresh stores; `suspend` and `requireUpdate` fill them.
    Q_INVOKABLE QObject* root() {
        rigs_.push_back(std::make_unique<RootRig>());
        return rigs_.back()->make(opener_, this);
    }
    // The same with the shell's routes over fakes.
    Q_INVOKABLE QObject* rootWithRoutes() {
        routes_.push_back(std::make_unique<shell::test::ShellNavigation>());
        rigs_.push_back(std::make_unique<RootRig>());
        return rigs_.back()->make(opener_, this, routes_.back().get());
    }
    // The noise suppression's high level fell back to medium (or not).
    Q_INVOKABLE void fallBack(bool on) { rigs_.back()->noiseFallback.set(on); }
    Q_INVOKABLE void suspend(const QString& reason) {
        rigs_.back()->suspension.suspend(AccountSuspension{reason, std::nullopt});
    }
    Q_INVOKABLE void requireUpdate(const QString& minimum) {
        rigs_.back()->updates.tooOld(AppUpdate{minimum, std::nullopt});
    }

    int installs() const { return runner_ ? runner_->installs : 0; }
    int laters() const { return runner_ ? runner_->laters : 0; }
    QStringList opened() const { return opener_.opened; }

signals:
    void changed();

private:
    ScriptedRunner* runner_ = nullptr;
    bool started_ = false;
    int generation_ = 0;
    std::vector<std::unique_ptr<SelfUpdate>> updates_;
    RecordingOpener opener_;
    std::vector<std::unique_ptr<shell::test::ShellNavigation>> routes_;
    std::vector<std::unique_ptr<RootRig>> rigs_;
};

}  // namespace kavru::test
