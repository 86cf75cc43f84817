// The root view's state: the session restore asked for once, after the
// "What's new" watch; the appearance following the preferences; the gates.

#include "app/root_facade.h"
#include "features/shell/suspended_cubit.h"
#include "features/shell/view_doors.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/fakes/app/fake_auth_session.h"
#include "tests/fakes/shell/shell_fakes.h"
#include "tests/support/loop_test.h"
#include "l10n/view_localizations.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace kavru {
namespace {

// The tests build a RootFacade over in-memory stores and fakes, change one of its sources, and
// check what the root sends to the session or shows on its pages. The stores belong to the fixture
// and the root works on those same objects, so a test can change a store directly after the root
// is made. Changes to the stores and the session are followed by drain() before the result is
// read. Building the root already has effects: it calls the "What's new" watch, sends the restore
// request and starts listening for links, so held links must be set before makeRoot.
class FixedLanguages final : public SystemLanguages {
public:
    QStringList preferredLocales() const override { return {"en-US"}; }
    void watch(std::function<void()>) override {}
};

class RecordingWhatsNew final : public WhatsNewWatch {
public:
    // Keeps the session by its fake type, because watchStart gets it as session::AuthSession and
    // the list of sent events is read from the fake.
    explicit RecordingWhatsNew(test::FakeAuthSession& session) : session_(session) {}
    void watchStart(session::AuthSession& session) override {
        // Still in its first state, before the restore is asked for.
        eventsBefore = static_cast<int>(session_.events.size());
        initial = std::holds_alternative<session::AuthInitial>(session.state());
        ++calls;
    }
    int calls = 0;
    // Starts at -1 so that a watch that never ran cannot pass for one that ran before any event,
    // which gives 0.
    int eventsBefore = -1;
    bool initial = false;

private:
    test::FakeAuthSession& session_;
};

class OpenerSpy final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

class FakeLinks final : public AppLinkSource {
public:
    void listen(std::function<void(const QString&)> onLink) override {
        ++listens;
        deliver = std::move(onLink);
        // onLink has been moved from by now, so held links go through the stored callback. They
        // arrive before listen returns, which means while the root is still being built.
        for (const QString& link : held) deliver(link);
    }
    QStringList held;
    int listens = 0;
    std::function<void(const QString&)> deliver;
};

class RootFacadeTest : public test::LoopTest {
protected:
    // The root over the test's stores, session and links; `viewTree`: the
    // view tree whose texts follow the language (none: no tree).
    std::unique_ptr<RootFacade> makeRoot(WhatsNewWatch& whatsNew, QQmlEngine* viewTree = nullptr) {
        return std::make_unique<RootFacade>(
            suspension, updates, selfUpdate, themeMode, language, theme, opener, session, whatsNew, links, door,
            [this](const AccountSuspension& s) {
                // The factory captures the fixture and builds the page's cubit from its fakes, so
                // a root must not outlive the fixture.
                return std::make_unique<shell::SuspendedCubit>(s, check, exit, resumes, clock);
            },
            doors, noiseFallback, RootOverlays{}, viewTree);
    }

    // Declaration order matters from here on: themeMode and choice are built on keychain, language
    // on choice and system, and door on session.
    MemoryKeychainStore keychain;
    AccountSuspensionStore suspension;
    AppUpdateStore updates;
    SelfUpdate selfUpdate{std::make_unique<NoUpdateFramework>(), std::nullopt};
    ThemeModeService themeMode{keychain};
    LanguageChoiceService choice{keychain};
    FixedLanguages system;
    EffectiveLanguage language{choice, system};
    ThemeController theme{clock};
    OpenerSpy opener;
    test::FakeAuthSession session;
    FakeLinks links;
    AppLinkDoor door{session, QStringLiteral("kavru.app")};
    shell::test::FakeSuspensionCheck check;
    shell::test::FakeSessionExit exit;
    shell::test::FakeResumeEvents resumes;
    shell::ViewDoors doors;
    Observable<bool> noiseFallback{false};
};

TEST_F(RootFacadeTest, AsksForTheRestoreOnceAfterTheWhatsNewWatch) {
    RecordingWhatsNew whatsNew(session);
    const std::unique_ptr<RootFacade> root = makeRoot(whatsNew);
    EXPECT_EQ(whatsNew.calls, 1);
    // The watch saw 0 events and the list holds 1 after construction, so the restore request was
    // sent after the watch was called.
    EXPECT_EQ(whatsNew.eventsBefore, 0);
    EXPECT_TRUE(whatsNew.initial);
    EXPECT_EQ(session.count<session::SessionRestoreRequested>(), 1);
    EXPECT_EQ(session.events.size(), 1u);
}

TEST_F(RootFacadeTest, EachLinkTheDesktopOpensReachesTheDoorOnce) {
    links.held = {"kavru://bot/helper"};
    RecordingWhatsNew whatsNew(session);
    const std::unique_ptr<RootFacade> root = makeRoot(whatsNew);
    EXPECT_EQ(links.listens, 1);
    links.deliver("kavru://invite/ABC-1234");
    links.deliver("https://example.com");
    // Three events: the restore at index 0, the held bot link at 1 and the invite at 2. The plain
    // web address adds none.
    ASSERT_EQ(session.events.size(), 3u);
    EXPECT_EQ(std::get<session::ExternalAddLinkReceived>(session.events[1]).link, "helper");
    EXPECT_EQ(std::get<session::ExternalInviteTokenReceived>(session.events[2]).token, "ABC-1234");
}

TEST_F(RootFacadeTest, FollowsTheThemeModeAndTheLanguage) {
    // Nothing is stored in the keychain, so the loaded language comes from the system list: en-US
    // gives en.
    runTask(language.load());
    RecordingWhatsNew whatsNew(session);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // A view showing a word of the toolkit's own (its dialogs' Cancel button).
    component.setData("import QtQml\nQtObject { property string cancel: qsTranslate(\"QPlatformTheme\", \"Cancel\") }",
                      QUrl());
    // The view is made before the root, so the root has to give texts to a tree that already
    // exists. Locals are destroyed in reverse order, so the root goes before the view and the
    // engine it was given.
    std::unique_ptr<QObject> view(component.create());
    ASSERT_TRUE(view);
    const std::unique_ptr<RootFacade> root = makeRoot(whatsNew, &engine);
    EXPECT_EQ(theme.language(), "en");
    EXPECT_EQ(AppLocalizations::of(*view).localeName(), "en") << "the view tree has its texts";
    runTask(themeMode.setMode(ThemeMode::dark));
    drain();
    EXPECT_EQ(theme.mode(), AppearanceMode::dark);
    EXPECT_TRUE(theme.blending());
    // The blend runs on the test's clock, so moving it by 200 ends the blend without real waiting.
    clock.advance(200);
    EXPECT_FALSE(theme.blending());
    runTask(choice.setChoice(LanguageChoice::tr));
    drain();
    EXPECT_EQ(theme.language(), "tr");
    EXPECT_EQ(AppLocalizations::of(*view).localeName(), "tr") << "the view tree's texts follow the language";
    EXPECT_EQ(view->property("cancel").toString(), QString::fromUtf8("İptal")) << "and so do the toolkit's own";
    // Going back to en shows that the Turkish texts do not linger, neither the program's own nor
    // the toolkit's.
    runTask(choice.setChoice(LanguageChoice::en));
    drain();
    EXPECT_EQ(AppLocalizations::of(*view).localeName(), "en");
    EXPECT_EQ(view->property("cancel").toString(), "Cancel");
}

TEST_F(RootFacadeTest, TheSuspensionGateComesAndGoes) {
    RecordingWhatsNew whatsNew(session);
    const std::unique_ptr<RootFacade> root = makeRoot(whatsNew);
    EXPECT_EQ(root->suspendedPage(), nullptr);
    suspension.suspend(AccountSuspension{"spam", std::nullopt});
    drain();
    ASSERT_NE(root->suspendedPage(), nullptr);
    EXPECT_EQ(root->suspendedPage()->property("reason").toString(), "spam");

    // Signing out ends the page.
    session.setState(session::SignedOut{});
    drain();
    // The store itself is emptied, not just the page taken down, so no suspension stays behind
    // after the sign-out.
    EXPECT_FALSE(suspension.value().has_value());
    EXPECT_EQ(root->suspendedPage(), nullptr);
}

TEST_F(RootFacadeTest, ARequiredUpdateStaysAndTheCardStaysAboveIt) {
    RecordingWhatsNew whatsNew(session);
    const std::unique_ptr<RootFacade> root = makeRoot(whatsNew);
    EXPECT_EQ(root->updatePage(), nullptr);
    // The prompt object exists even though this fixture has no update framework and no update is
    // waiting.
    ASSERT_NE(root->updatePrompt(), nullptr);
    updates.tooOld(AppUpdate{"3.0.0", QStringLiteral("https://example.com/get")});
    drain();
    ASSERT_NE(root->updatePage(), nullptr);
    auto* page = root->updatePage();
    EXPECT_EQ(page->property("body").toString(),
              "This version of Kavru is no longer supported. Version 3.0.0 or newer is needed to keep using it.");
    EXPECT_FALSE(page->property("available").toBool());
    EXPECT_EQ(page->property("address").toString(), "https://example.com/get");
    // The page lives on this thread, so the call by name runs at once and the opener can be
    // checked without a drain.
    QMetaObject::invokeMethod(page, "getNewVersion");
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl("https://example.com/get")});
    // The same page object is read again: its body is rebuilt in the new language with the version
    // 3.0.0 kept.
    theme.setLanguage("tr");
    EXPECT_EQ(page->property("body").toString(),
              "Kavru'nun bu sürümü artık desteklenmiyor. Kullanmaya devam etmek için 3.0.0 veya daha yeni bir sürüm "
              "gerekiyor.");
}

}  // namespace
}  // namespace kavru
