/*
 * Lets a test or a QML view open the settings pages and move their services by hand.
 * `SettingsScreens` builds real facades over shared fakes and passes them to `keep`, which owns
 * them until the fixture goes. Requests wait in held transports, one for profile reads and one for
 * account deletion, until the test answers them. The properties share one signal, `changed`, which
 * the fakes do not emit, so call `refreshed` after a facade has changed something.
 * `voiceVideoShown` and `deletionShown` work in steps and run the event loop between them.
 */
#pragma once

// The settings pages over fakes, for the unit and view tests and the
// gallery: the real facades over in-memory preferences, a session and a
// sign-out the test drives, a navigator that records, and the maker
// approval read through a service the test answers.

#include "core/auth/maker_approval_store.h"
#include "core/network/user_api.h"
#include "features/account/change_password_screen.h"
#include "features/settings/category_asks.h"
#include "features/settings/licences_screen.h"
#include "features/settings/preference_bodies.h"
#include "features/settings/settings_page.h"
#include "features/settings/storage_screen.h"
#include "features/your_bots/your_bots_screen.h"
#include "platform/keychain/memory_keychain_store.h"
#include "platform/url/url_opener.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/settings/deletion_fakes.h"
#include "tests/fakes/settings/storage_fakes.h"
#include "tests/fakes/settings/voice_video_fakes.h"
#include "tests/fakes/account/fake_auth_service.h"
#include "tests/fakes/shell/fake_auth_session.h"
#include "tests/fakes/your_bots/your_bots_fakes.h"
#endif

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

#include <memory>
#include <vector>

namespace kavru::settings::test {

class SettingsAnyNetwork final : public UnmeteredNetworkCheck {
public:
    QCoro::Task<bool> isUnmetered() const override { co_return true; }
};

// Counts sign-out requests without acting on them: `requestSignOut` leaves `signingOut` as it was,
// so a test that wants the page to see a sign-out under way sets the observable itself.
class SettingsSessionExit final : public shell::SessionExit {
public:
    explicit SettingsSessionExit(bool signingOut = false) : signingOut_(signingOut) {}
    Observable<bool>& signingOut() override { return signingOut_; }
    void requestSignOut() override { ++requests; }
    int requests = 0;

private:
    Observable<bool> signingOut_{false};
};

class SettingsOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.push_back(url.toString());
        return true;
    }
    std::vector<QString> opened;
};

class SettingsReleaseNotes final : public LatestReleaseNotes {
public:
    bool available() const override { return notes; }
    void show() override { ++shown; }
    bool notes = false;
    int shown = 0;
};

// The bodies the fakes can make: this area's own, the password form and the
// bots list (one bot, "helper_bot", limit 2); the others say they are not
// there yet.
class SettingsFakeBodies final : public CategoryBodies {
public:
    // The theme, the auth fake and the clock are held by reference and used at later calls of
    // `make`, so they must outlive this object.
    SettingsFakeBodies(PreferenceServices services, ThemeController& theme, account::test::HeldAuthApi& auth,
                       Clock& clock)
        : services_(services), theme_(theme), auth_(auth), clock_(clock) {}
    std::unique_ptr<QObject> make(const QString& id, account::AccountNavigator& navigator) override {
        // Recorded before the id is looked at, so `made` also lists ids that end in null below.
        made.push_back(id);
        if (id == u"password")
            return std::make_unique<account::ChangePasswordFacade>(
                std::make_unique<account::ChangePasswordCubit>(auth_.api), false, theme_, navigator, clock_);
        if (id == u"appearance" || id == u"language" || id == u"media" || id == u"privacy" || id == u"about")
            return std::make_unique<PreferenceBodyFacade>(id, services_, theme_, navigator);
        if (id == u"bots") {
            // The listing is set again at each make, so an allowance or bots that a test put there
            // earlier are replaced.
            botMaker.listing.allowance = 2;
            botMaker.listing.bots = {kavru::test::makerBotNamed(QStringLiteral("b1"), QStringLiteral("helper_bot"))};
            return std::make_unique<your_bots::YourBotsFacade>(
                std::make_unique<your_bots::YourBotsCubit>(botMaker, botApprovals, botFaces), theme_,
                QStringLiteral("https://kit.example"), [](QString) {}, [] {});
        }
        return nullptr;
    }
    std::vector<QString> made;
    kavru::test::ScriptedBotMaker botMaker;
    kavru::test::HeardApprovals botApprovals;
    kavru::test::StampedBotFaces botFaces;

private:
    PreferenceServices services_;
    ThemeController& theme_;
    account::test::HeldAuthApi& auth_;
    Clock& clock_;
};

class SettingsScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lastLocation READ lastLocation NOTIFY changed)
    Q_PROPERTY(QStringList steps READ steps NOTIFY changed)
    Q_PROPERTY(int signOutRequests READ signOutRequests NOTIFY changed)
    Q_PROPERTY(QStringList opened READ opened NOTIFY changed)
    Q_PROPERTY(int whatsNewShown READ whatsNewShown NOTIFY changed)
    Q_PROPERTY(QString remembered READ remembered NOTIFY changed)
    Q_PROPERTY(bool askPending READ askPending NOTIFY changed)

public:
    // Members are built in the order they are declared, not in the order of this list.
    // `services()` and `auth_` are used while `bodies_` is built, so the preference services and
    // `auth_` must stay declared above it.
    SettingsScreens(ThemeController& theme, Clock& clock, QObject* parent = nullptr)
        : QObject(parent),
          deletion(theme),
          theme_(theme),
          clock_(clock),
          users_(makeUsers(transport_)),
          store_(users_),
          bodies_(services(), theme, auth_, clock),
          voiceVideoRig(clock) {}
    ~SettingsScreens() override {
        // The facades first: they follow the services below.
        kept_.clear();
    }

    // Also runs inside the constructor, before the object is whole, so it may use only members
    // declared above `bodies_`.
    PreferenceServices services() {
        return PreferenceServices{themeMode, language, media, readReceipts, opener, releaseNotes};
    }

    // A settings page over the fakes (it asks for the approval at once).
    Q_INVOKABLE QObject* page() {
        // The approval cubit belongs to the page, while `store_` is shared by the pages; its
        // profile reads wait on `transport_` until `answerMe`.
        SettingsPageServices s{theme_, session, exit, themeMode, language, media, asks, bodies_, deletion};
        return keep(std::make_unique<SettingsPageFacade>(s, std::make_unique<MakerApprovalCubit>(store_), navigator));
    }
    SettingsPageFacade* makePage() { return static_cast<SettingsPageFacade*>(page()); }
    // A page of a session that is signing out (the gallery's).
    Q_INVOKABLE QObject* signingOutPage() {
        // Differs from `page` only in the exit, `signingOutExit_`, whose flag is true from the
        // start. A sign-out asked for here is not counted in `signOutRequests`.
        SettingsPageServices s{theme_, session, signingOutExit_, themeMode, language, media, asks, bodies_, deletion};
        return keep(std::make_unique<SettingsPageFacade>(s, std::make_unique<MakerApprovalCubit>(store_), navigator));
    }
    // A small category's body or page ("appearance", ..., "about").
    Q_INVOKABLE QObject* body(const QString& category) {
        return keep(std::make_unique<PreferenceBodyFacade>(category, services(), theme_, navigator));
    }

    // The licences page over the notices built into the program.
    Q_INVOKABLE QObject* licences() {
        return keep(std::make_unique<LicencesFacade>(readLicenceNotices(kBuiltLicenceNotices), navigator));
    }

    // The storage body over `storedFiles`, read at once.
    Q_INVOKABLE QObject* storage() {
        return keep(std::make_unique<StorageBodyFacade>(storedFiles, clock_, theme_, navigator));
    }
    // A stored file whose service copy expires `expiresInMs` from now
    // (negative: no expiry).
    Q_INVOKABLE void storeFile(const QString& key, const QString& name, double bytes, double expiresInMs) {
        // A double carries sizes past the range of a 32-bit int. With the clock at 1000, an
        // `expiresInMs` of 500 is stored as 1500, 0 expires at 1000, and -5 becomes -1, which
        // leaves the file without an expiry.
        storedFiles.add(key, name, static_cast<std::int64_t>(bytes),
                        expiresInMs < 0 ? -1 : clock_.nowMs() + static_cast<std::int64_t>(expiresInMs));
    }
    Q_INVOKABLE void clearStoredFiles() { storedFiles.files.clear(); }
    Q_INVOKABLE void setStorageFailing(bool reads, bool removals) {
        storedFiles.readFails = reads;
        storedFiles.removeFails = removals;
    }
    Q_INVOKABLE int storedFileCount() const { return static_cast<int>(storedFiles.files.size()); }

    // The voice and video body over `voiceVideoRig`.
    Q_INVOKABLE QObject* voiceVideo() {
        return keep(std::make_unique<VoiceVideoBodyFacade>(voiceVideoRig.services(), theme_, navigator));
    }
    Q_INVOKABLE QString voiceItem(const QString& key) const {
        // "(none)" tells a missing key from a stored empty string; `item` gives an empty string
        // for both. This reads the rig's own keychain, not `keychain`.
        return voiceVideoRig.keychain.get(key).value_or(QStringLiteral("(none)"));
    }
    Q_INVOKABLE void setVoiceRoomBusy(bool busy) { voiceVideoRig.room.busy().set(busy); }
    Q_INVOKABLE void sendVoiceRoomLevel(double level) { voiceVideoRig.room.sendLevel(level); }
    // "allowed", "reopen" or "refused".
    Q_INVOKABLE void setInputMonitoring(const QString& answer) {
        voiceVideoRig.monitoring.answer = answer == u"reopen"    ? calls::InputMonitoring::reopen
                                          : answer == u"refused" ? calls::InputMonitoring::refused
                                                                 : calls::InputMonitoring::allowed;
    }
    Q_INVOKABLE void setMicrophoneWouldNotTake(bool on) {
        // Off gives `moved`, which is not the rig's starting outcome: until the first call it is
        // `onlyRemembered`.
        voiceVideoRig.room.microphoneOutcome = on ? calls::ChoiceOutcome::wouldNotTake : calls::ChoiceOutcome::moved;
    }
    Q_INVOKABLE void setMicrophoneTestFails(bool on) { voiceVideoRig.loops.fails = on; }
    // A voice and video body driven to a state for the gallery: "devices"
    // (a chosen microphone and speaker, 80 %, push to talk on F5, a
    // recorded mute shortcut, the refused note, the room's level),
    // "recording" (push to talk being recorded), "refused" (a mute
    // shortcut that types), "cameraOpen" (the test picture), "cameraLive"
    // (a room's camera) or "cameraRefused" (a denied camera, with a fake
    // settings address: this system has none).
    Q_INVOKABLE QObject* voiceVideoShown(const QString& state) {
        VoiceVideoRig& rig = voiceVideoRig;
        // The rig and its keychain are shared by all states, so the states other than "devices"
        // write their own values too. Otherwise a gallery that showed "devices" first would leave
        // its microphone, volume and shortcuts in the next picture.
        spawn(rig.microphone.setDeviceId(state == u"devices" ? std::optional<QString>(QStringLiteral("mic-usb"))
                                                             : std::nullopt),
              "gallery");
        spawn(rig.speaker.setDeviceId(state == u"devices" ? std::optional<QString>(QStringLiteral("spk-head"))
                                                          : std::nullopt),
              "gallery");
        spawn(rig.volume.setVolume(state == u"devices" ? 0.8 : 1.0), "gallery");
        if (state == u"devices") {
            spawn(rig.pushToTalk.choosePushToTalk(KeyShortcut{hid::key(0x3E), {}, QStringLiteral("F5")}), "gallery");
            spawn(rig.toggles.record(ToggleAction::mute, KeyShortcut{hid::key(0x3F), {}, QStringLiteral("F6")}),
                  "gallery");
            rig.monitoring.answer = calls::InputMonitoring::refused;
        } else {
            spawn(rig.pushToTalk.chooseOpenMic(), "gallery");
            spawn(rig.toggles.reset(ToggleAction::mute), "gallery");
            rig.monitoring.answer = calls::InputMonitoring::allowed;
        }
        // The writes above were only started, so they get time to finish before the body is built
        // over the same services.
        settleDeletion();
        auto* body = static_cast<VoiceVideoBodyFacade*>(voiceVideo());
        settleDeletion();
        if (state == u"devices") rig.room.sendLevel(0.3);
        if (state == u"cameraOpen") body->camera()->startPreview();
        if (state == u"cameraLive") rig.cameras.live.set(true);
        if (state == u"cameraRefused") {
            // `openPreview` reads `refuse` when it runs, so it must be set before the preview
            // starts.
            rig.cameras.refuse = QStringLiteral("denied");
            rig.cameras.settingsAddress = QStringLiteral("settings://privacy/camera");
            body->camera()->startPreview();
        }
        if (state == u"recording") body->startRecording(QStringLiteral("pushToTalk"));
        if (state == u"refused") {
            body->startRecording(QStringLiteral("mute"));
            // `sendEvent` takes the keys through the application's event filters before the
            // window, so the window need not be shown. Press and release are both sent, as one
            // full key stroke.
            QWindow window;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_M, {}, 58, 0, 0, QStringLiteral("m"));
            QCoreApplication::sendEvent(&window, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_M, {}, 58, 0, 0, QStringLiteral("m"));
            QCoreApplication::sendEvent(&window, &release);
        }
        settleDeletion();
        // Cleared only after the events have run, since an open may still be about to read it. The
        // rig is shared, so a refusal left here would also hit the next state's preview. For the
        // same reason only "cameraLive" leaves the live camera on.
        rig.cameras.refuse.clear();
        if (state != u"cameraLive") rig.cameras.live.set(false);
        return body;
    }
    // Touches only opens that start later. `releaseCameraOpens` does not turn it off: it lets the
    // waiting opens go on, and the next one waits again while this is on.
    Q_INVOKABLE void holdCameraOpens(bool on) { voiceVideoRig.cameras.holding = on; }
    Q_INVOKABLE void releaseCameraOpens() { voiceVideoRig.cameras.release(); }
    Q_INVOKABLE QStringList cameraLog() const {
        return QStringList(voiceVideoRig.cameras.log.begin(), voiceVideoRig.cameras.log.end());
    }
    Q_INVOKABLE void setCameraLive(bool on) { voiceVideoRig.cameras.live.set(on); }
    // "", "denied" or "failed".
    Q_INVOKABLE void setCameraRefusal(const QString& refusal) { voiceVideoRig.cameras.refuse = refusal; }
    Q_INVOKABLE bool voiceTestRunning() { return voiceVideoRig.test.running().value(); }

    // An account deletion view's facade (it asks for the facts at once).
    Q_INVOKABLE QObject* deletionView() { return keep(deletion.make()); }
    // Answers the oldest waiting deletion request with `json` (an object).
    Q_INVOKABLE void answerDeletion(int status, const QString& json) {
        deletion.answer(status, parseJson(json.toStdString()));
        emit changed();
    }
    Q_INVOKABLE void refuseDeletion(int status, const QString& code) {
        // The Latin-1 bytes are a temporary that lives until the call returns, so `refuse` may
        // read the pointer during the call but must not keep it.
        deletion.refuse(status, code.toLatin1().constData());
        emit changed();
    }
    // Ends every deletion request still waiting, as a dropped connection.
    Q_INVOKABLE void dropDeletionRequests() {
        while (deletion.waiting()) deletion.drop();
    }
    // A deletion view driven to a state for the gallery: its facts
    // (`facts`, a JSON object) loaded, then `then`: "" (nothing more),
    // "loadFailed" (no facts), "busy:" + a server id, "wrongPassword",
    // "failure" (a refusal with its line) or "deleting".
    Q_INVOKABLE QObject* deletionShown(const QString& facts, const QString& then) {
        // Answers go to the oldest waiting request, so leftovers of an earlier view are ended
        // first; otherwise the facts below would go to them.
        dropDeletionRequests();
        auto* view = static_cast<DeleteAccountFacade*>(deletionView());
        settleDeletion();
        if (then == u"loadFailed") {
            deletion.refuse(500, "INTERNAL");
            settleDeletion();
            return view;
        }
        deletion.answer(200, parseJson(facts.toStdString()));
        settleDeletion();
        // `mid(5)` drops "busy:", so "busy:s1" deletes server s1. That request, like the one of
        // "deleting", is left unanswered, which keeps the view in its waiting state.
        if (then.startsWith(u"busy:")) view->deleteServer(then.mid(5));
        if (then == u"wrongPassword" || then == u"failure" || then == u"deleting")
            view->deleteAccount(QStringLiteral("x"));
        settleDeletion();
        if (then == u"wrongPassword") deletion.refuse(403, "PASSWORD_INCORRECT");
        if (then == u"failure") deletion.refuse(429, "PASSWORD_BLOCKED");
        settleDeletion();
        return view;
    }
    Q_INVOKABLE bool deletionWaiting() const { return deletion.waiting(); }
    Q_INVOKABLE QString deletionPath() const { return deletion.lastPath(); }
    Q_INVOKABLE QString deletionSent(const QString& member) const {
        // A body that is not an object, a missing member and a member that is not a string all
        // give an empty string. The checks come first because a missing key of a constant object
        // must not be read.
        const Json body = deletion.lastBody();
        const std::string key = member.toStdString();
        return body.is_object() && body.contains(key) && body[key].is_string()
                   ? QString::fromStdString(body[key].get<std::string>())
                   : QString();
    }
    Q_INVOKABLE int deletionRequests() const { return static_cast<int>(deletion.sent()); }
    Q_INVOKABLE int accountsDeleted() const { return deletion.deletedCalls; }

    Q_INVOKABLE void signIn(const QString& userId, const QString& userName) {
        session.signIn(userId, userName.isEmpty() ? std::nullopt : std::optional<QString>(userName));
    }
    // Answers every waiting read of the own profile: `limit` < 0 for no
    // maker approval.
    Q_INVOKABLE void answerMe(const QString& userId, int limit, bool revoked) {
        // With `revoked` false, a limit of 3 adds a "maker" object of limit 3, and 0 still adds
        // one. With -1 the member is left out and `revoked` is ignored.
        Json me{{"user_id", userId.toStdString()}};
        if (limit >= 0) me["maker"] = Json{{"limit", limit}, {"revoked", revoked}};
        while (!transport_->pending.empty()) transport_->answer(200, QByteArray::fromStdString(me.dump()));
        emit changed();
    }
    Q_INVOKABLE int meReads() const { return static_cast<int>(transport_->paths.size()); }
    Q_INVOKABLE void setSigningOut(bool on) {
        // Drives `exit`, so pages made by `signingOutPage` do not follow it.
        exit.signingOut().set(on);
        emit changed();
    }
    Q_INVOKABLE void ask(const QString& id, const QString& route, bool compactWindow) {
        asks.open(id, route, compactWindow);
        emit changed();
    }
    Q_INVOKABLE void setReleaseNotes(bool on) { releaseNotes.notes = on; }
    Q_INVOKABLE QString item(const QString& key) const { return keychain.get(key).value_or(QString()); }
    Q_INVOKABLE bool hasItem(const QString& key) const { return keychain.contains(key); }
    Q_INVOKABLE int writes() const { return static_cast<int>(keychain.mutations().size()); }
    // Emits nothing, so a binding to `remembered` needs `refreshed` afterwards.
    Q_INVOKABLE void remember(const QString& id) { asks.remember(id); }
    Q_INVOKABLE void refreshed() { emit changed(); }

    QString lastLocation() const {
        // Newest first, skipping steps without a location: after a step to "/a" and then one with
        // none, the answer is still "/a".
        for (auto it = navigator.steps.rbegin(); it != navigator.steps.rend(); ++it)
            if (!it->location.isEmpty()) return it->location;
        return {};
    }
    QStringList steps() const {
        QStringList out;
        for (const auto& step : navigator.steps) out << (step.kind + QLatin1Char(' ') + step.location).trimmed();
        return out;
    }
    int signOutRequests() const { return exit.requests; }
    QStringList opened() const { return QStringList(opener.opened.begin(), opener.opened.end()); }
    int whatsNewShown() const { return releaseNotes.shown; }
    QString remembered() const { return asks.remembered().value_or(QString()); }
    bool askPending() const { return asks.hasPending(); }

    // Declared first because the services below are built on it. They share it, so `writes` counts
    // the changes of all of them together, but not those of the voice and video rig, which has its
    // own.
    MemoryKeychainStore keychain;
    ThemeModeService themeMode{keychain};
    LanguageChoiceService language{keychain};
    SettingsAnyNetwork network;
    AutoDownloadPolicyService media{keychain, network};
    ReadReceiptToggleService readReceipts{keychain};
    SettingsOpener opener;
    SettingsReleaseNotes releaseNotes;
    shell::test::FakeAuthSession session;
    SettingsSessionExit exit;
    account::test::FakeNavigator navigator;
    SettingsCategoryAsks asks{navigator};
    DeletionRig deletion;
    ListedMediaFiles storedFiles;

signals:
    void changed();

private:
    // The client owns the transport; `out` is a borrowed pointer, taken before the move and good
    // only while the client lives.
    static std::shared_ptr<ApiClient> makeUsers(account::test::HeldTransport*& out) {
        auto transport = std::make_unique<account::test::HeldTransport>();
        out = transport.get();
        return std::make_shared<ApiClient>(
            std::make_shared<HttpClient>(QUrl(QStringLiteral("http://kavru.test")), std::move(transport)));
    }
    static void settleDeletion() {
        // A coroutine that resumes may queue more work, so one pass may not be enough. Eight
        // passes bound the wait; they do not prove that everything is done, so a longer chain
        // would need more.
        for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
    }
    QObject* keep(std::unique_ptr<QObject> facade) {
        // QML would otherwise take ownership of a parentless object returned by an invokable
        // method, and its garbage collector could delete what `kept_` also deletes.
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
        kept_.push_back(std::move(facade));
        return kept_.back().get();
    }

    ThemeController& theme_;
    Clock& clock_;
    // Must stay above `users_`: its null initialiser runs first and `makeUsers` then fills it.
    // Declared below, it would be set back to null.
    account::test::HeldTransport* transport_ = nullptr;
    UserApi users_;
    auth::MakerApprovalStore store_;
    account::test::HeldAuthApi auth_;
    SettingsFakeBodies bodies_;
    SettingsSessionExit signingOutExit_{true};

public:
    VoiceVideoRig voiceVideoRig;

private:
    // Facades gather here until the fixture goes. Pointers handed out stay valid when the vector
    // grows, since only the owning pointers move.
    std::vector<std::unique_ptr<QObject>> kept_;
};

}  // namespace kavru::settings::test
