/*
 * Lets QML create the profile, user profile and cropper facades and play the services behind them.
 * The profile facades share one set of fakes, so an answer goes to the oldest waiting request of
 * its kind, whichever facade made it. Answering when nothing waits completes no request. What the
 * facades sent, and where they navigated, is read back through properties that share the signal
 * `changed`, which also fires whenever a kept facade reports stateChanged.
 */
#pragma once

// The profile screens over fakes, for the views' tests and the gallery:
// each call makes a real holder and facade with fake services behind them,
// owned by this object; QML drives the fakes' answers.

#include "core/notification/notification_router.h"
#include "features/account/picture_cropper.h"
#include "features/account/profile_screen.h"
#include "features/account/user_profile_screen.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/account/profile_fakes.h"
#endif

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QQmlEngine>

#include <memory>
#include <vector>

namespace kavru::account::test {

class ProfileScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(int updates READ updates NOTIFY changed)
    Q_PROPERTY(QString lastUpdate READ lastUpdate NOTIFY changed)
    Q_PROPERTY(int uploads READ uploads NOTIFY changed)
    Q_PROPERTY(int deletes READ deletes NOTIFY changed)
    Q_PROPERTY(int pops READ pops NOTIFY changed)
    Q_PROPERTY(QString lastLocation READ lastLocation NOTIFY changed)
    // The settings categories asked for, as "id route".
    Q_PROPERTY(QStringList settingsAsks READ settingsAsks NOTIFY changed)
    Q_PROPERTY(QStringList settingsSent READ settingsSent NOTIFY changed)
    Q_PROPERTY(QStringList lookups READ lookups NOTIFY changed)
    // The reports asked from profiles: "bot|person, name, id, username".
    Q_PROPERTY(QStringList reportsAsked READ reportsAsked NOTIFY changed)

public:
    // The theme is held by reference and must outlive this object.
    explicit ProfileScreens(ThemeController& theme, QObject* parent = nullptr) : QObject(parent), theme_(theme) {}

    // The own profile: the page (`page`) or the settings body.
    Q_INVOKABLE QObject* ownProfile(bool page) {
        auto cubit = std::make_unique<ProfileCubit>(account_, privacy_, faces_, friends_, picker_);
        return keep(std::make_unique<ProfileFacade>(std::move(cubit), theme_, navigator_, page));
    }
    // Answers the waiting load with this account.
    Q_INVOKABLE void answerMe(const QString& name, const QString& bio, int friendCount, bool withPhoto) {
        // The count is set before the load is answered, so a friend count read after the load sees
        // the new number. It is set even if no load is waiting.
        friends_.count = friendCount;
        UserProfile me;
        me.userId = QStringLiteral("u-me");
        me.username = QStringLiteral("ada");
        // An empty name or bio means the account has none: the field stays unset instead of
        // holding an empty string.
        if (!name.isEmpty()) me.displayName = name;
        if (!bio.isEmpty()) me.bio = bio;
        if (withPhoto) me.avatar = QStringLiteral("stamp-1");
        if (account_.me.waiting()) account_.me.answer(me);
        emit changed();
    }
    Q_INVOKABLE void failMe() {
        if (account_.me.waiting()) account_.me.fail(unreachable());
    }
    // Answers the waiting save with what was sent.
    Q_INVOKABLE void answerSave(bool ok) {
        if (!account_.updated.waiting()) return;
        if (!ok) {
            account_.updated.fail(refusal(400, "VALIDATION_FAILED"));
            return;
        }
        // The list cannot be empty here, because updateProfile records the fields before it starts
        // to wait.
        const auto& sent = account_.updates.back();
        UserProfile me;
        me.userId = QStringLiteral("u-me");
        me.username = QStringLiteral("ada");
        // A field that was not sent falls back to the remembered value: with "Ada" remembered and
        // only the bio "Hi" sent, the reply holds "Ada" and "Hi".
        me.displayName = sent.displayName ? sent.displayName : savedName_;
        me.bio = sent.bio ? sent.bio : savedBio_;
        account_.updated.answer(me);
        emit changed();
    }
    // Sets what answerSave replies for fields left out of a save. Neither answerMe nor answerSave
    // updates these values, so call this when the profile differs from the defaults or after a
    // save that a later partial save builds on.
    Q_INVOKABLE void rememberSaved(const QString& name, const QString& bio) {
        savedName_ = name;
        savedBio_ = bio;
    }
    // On failure the fake keeps its old setting, since it assigns only after a successful answer;
    // the same holds for answerVisibility.
    Q_INVOKABLE void answerAppearOffline(bool ok) {
        if (!privacy_.appearOfflineAnswers.waiting()) return;
        if (ok)
            privacy_.appearOfflineAnswers.answer();
        else
            privacy_.appearOfflineAnswers.fail(unreachable());
        emit changed();
    }
    Q_INVOKABLE void answerVisibility(bool ok) {
        if (!privacy_.visibilityAnswers.waiting()) return;
        if (ok)
            privacy_.visibilityAnswers.answer();
        else
            privacy_.visibilityAnswers.fail(unreachable());
        emit changed();
    }
    // The next pick answers a w × h picture (0: the picker is cancelled).
    Q_INVOKABLE void pickNext(int width, int height) {
        // Only the width decides whether the pick is cancelled; a positive width needs a positive
        // height too.
        if (width <= 0) {
            picker_.next.reset();
            return;
        }
        picker_.next = media::PickedFile{picture(width, height), QStringLiteral("picked.png")};
    }
    // With `ok` false, an empty `code` fails the upload as unreachable, and any other code as a
    // refusal with status 413.
    Q_INVOKABLE void answerUpload(bool ok, const QString& code) {
        if (!account_.uploaded.waiting()) return;
        if (ok)
            account_.uploaded.answer();
        else
            account_.uploaded.fail(code.isEmpty() ? unreachable() : refusal(413, code.toLatin1().constData()));
        emit changed();
    }
    Q_INVOKABLE void answerDelete(bool ok) {
        if (!account_.deleted.waiting()) return;
        if (ok)
            account_.deleted.answer();
        else
            account_.deleted.fail(unreachable());
        emit changed();
    }

    // Another user's profile; `fromConversation` as the chat header opens it.
    Q_INVOKABLE QObject* userProfile(const QString& id, bool fromConversation) {
        auto cubit = std::make_unique<UserProfileCubit>(lookup_, faces_, self_,
                                                        UserProfileArgs{id, std::nullopt, fromConversation});
        return keep(std::make_unique<UserProfileFacade>(std::move(cubit), faces_, theme_, navigator_, settingsDoor_));
    }
    // The same where reports can be sent.
    Q_INVOKABLE QObject* reportableUserProfile(const QString& id) {
        // Differs from userProfile only in handing the facade the recording reports and in never
        // coming from a conversation.
        auto cubit =
            std::make_unique<UserProfileCubit>(lookup_, faces_, self_, UserProfileArgs{id, std::nullopt, false});
        return keep(std::make_unique<UserProfileFacade>(std::move(cubit), faces_, theme_, navigator_, settingsDoor_,
                                                        &reports_));
    }
    // Answers the oldest waiting lookup: `kind` is "person", "bot" or
    // "deleted"; `friends` and `servers` rows are listed of their totals.
    Q_INVOKABLE void answerProfile(const QString& id, const QString& kind, int friends, int friendsTotal, int servers,
                                   int serversTotal) {
        if (!lookup_.answers.waiting()) return;
        ProfileDoor d;
        // The names derive from the id: "7" gives the username "user_7" and the display name
        // "Person 7".
        d.userId = id;
        d.username = QStringLiteral("user_") + id;
        d.displayName = QStringLiteral("Person ") + id;
        d.bio = QStringLiteral("Builds bridges and bots.");
        // A fixed moment in UTC, so the date does not depend on the day the test runs.
        d.memberSince = QDateTime(QDate(2025, 3, 14), QTime(12, 0), QTimeZone::utc());
        // Any kind other than "bot" or "deleted" leaves both flags false, which makes a person.
        d.isBot = kind == QLatin1String("bot");
        d.deleted = kind == QLatin1String("deleted");
        // Rows are numbered from 1, and the total is set apart from them: 3 rows with a total of
        // 12 lists f1 to f3 while reporting 12 mutual friends.
        for (int i = 0; i < friends; ++i)
            d.mutualFriends.push_back(MutualFriend{QStringLiteral("f%1").arg(i + 1),
                                                   QStringLiteral("friend%1").arg(i + 1),
                                                   QStringLiteral("Friend %1").arg(i + 1), std::nullopt});
        d.mutualFriendsTotal = friendsTotal;
        for (int i = 0; i < servers; ++i)
            d.mutualServers.push_back(
                MutualServer{QStringLiteral("s%1").arg(i + 1), QStringLiteral("Server %1").arg(i + 1), std::nullopt});
        d.mutualServersTotal = serversTotal;
        if (d.isBot) {
            d.commands.push_back(BotCommand{QStringLiteral("weather"), QStringLiteral("Today's forecast"), {}, {}});
            d.commands.push_back(BotCommand{QStringLiteral("remind"), QStringLiteral("Sets a reminder"), {}, {}});
        }
        lookup_.answers.answer(d);
        emit changed();
    }
    // Fails the oldest waiting lookup with `status` and `code` ("" none).
    Q_INVOKABLE void failProfile(int status, const QString& code) {
        if (!lookup_.answers.waiting()) return;
        // Without a code the exception is built from the status alone, rather than through
        // refusal() with an empty code.
        lookup_.answers.fail(code.isEmpty() ? std::make_exception_ptr(ApiException(QStringLiteral("refused"), status))
                                            : refusal(status, code.toLatin1().constData()));
        emit changed();
    }
    // Always leaves the id set, even for an empty string; only before the first call is there no
    // user id.
    Q_INVOKABLE void setSelf(const QString& id) { self_.userId = id; }
    // The picture held for a user (a w × h block of one colour).
    Q_INVOKABLE void holdPicture(const QString& id, const QString& colour) {
        // The size is fixed at 64 × 64; only the colour varies.
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(QColor(colour));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        faces_.pictures[id] = bytes;
    }

    // The bytes of a w × h sample picture.
    Q_INVOKABLE QByteArray pictureBytes(int width, int height) {
        const Bytes bytes = picture(width, height);
        // Copies the bytes, since the local buffer ends with this call.
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    // A cropper over a picked w × h picture.
    Q_INVOKABLE QObject* cropper(int width, int height) {
        return keep(std::make_unique<PictureCropperFacade>(picture(width, height), theme_));
    }

    // The same, returned once the picture is decoded (for still pictures).
    Q_INVOKABLE QObject* decodedCropper(int width, int height) {
        // The cast holds because cropper() has just made an object of exactly this type and
        // returns it as a plain QObject.
        auto* made = static_cast<PictureCropperFacade*>(cropper(width, height));
        // Decoding finishes through events, so the loop keeps processing them, for at most 20 ms
        // at a time. After 10 seconds it gives up and returns the cropper even if it is still
        // decoding.
        QElapsedTimer waited;
        waited.start();
        while (made->decoding() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return made;
    }

    int updates() const { return static_cast<int>(account_.updates.size()); }
    // Shows only the fields that were sent: a bio alone gives "{bio=Hi}", both give
    // "{display_name=Ada,bio=Hi}". An empty string means no save was made, while "{}" is a save
    // without fields.
    QString lastUpdate() const {
        if (account_.updates.empty()) return {};
        const auto& u = account_.updates.back();
        QStringList parts;
        if (u.displayName) parts << QStringLiteral("display_name=") + *u.displayName;
        if (u.bio) parts << QStringLiteral("bio=") + *u.bio;
        return QStringLiteral("{") + parts.join(QLatin1Char(',')) + QStringLiteral("}");
    }
    int uploads() const { return static_cast<int>(account_.uploads.size()); }
    int deletes() const { return account_.deletes; }
    int pops() const {
        int n = 0;
        for (const auto& step : navigator_.steps) n += step.kind == QLatin1String("pop") ? 1 : 0;
        return n;
    }
    QStringList settingsAsks() const { return QStringList(settingsDoor_.asks.begin(), settingsDoor_.asks.end()); }
    // Searches backwards past steps without a location, so after a move to "/a" and then a pop the
    // answer is still "/a".
    QString lastLocation() const {
        for (auto it = navigator_.steps.rbegin(); it != navigator_.steps.rend(); ++it)
            if (!it->location.isEmpty()) return it->location;
        return {};
    }
    // The last `count` navigation steps, oldest first: "pop", or the kind
    // and location with a server's route arguments when given
    // ("go /servers/s1 [s1, Server 1, member]").
    Q_INVOKABLE QStringList lastSteps(int count) const {
        QStringList out;
        // With 5 steps and a count of 2 this starts at the fourth; with fewer steps than asked for
        // it starts at the first. A negative count turns into a huge unsigned number and so lists
        // every step.
        const auto from = navigator_.steps.size() > static_cast<std::size_t>(count) ? navigator_.steps.end() - count
                                                                                    : navigator_.steps.begin();
        for (auto it = from; it != navigator_.steps.end(); ++it) {
            QString line = it->location.isEmpty() ? it->kind : it->kind + u' ' + it->location;
            // The pointer form of any_cast gives null when the step carries something else or
            // nothing, so only steps with server arguments get the bracketed part.
            if (const auto* server = std::any_cast<notification::ServerRouteArgs>(&it->extra)) {
                line +=
                    QStringLiteral(" [%1, %2, %3]")
                        .arg(server->serverId, server->serverName,
                             server->role == ServerRole::member ? QStringLiteral("member") : QStringLiteral("owner"));
            }
            out << line;
        }
        return out;
    }
    QStringList settingsSent() const { return QStringList(privacy_.sent.begin(), privacy_.sent.end()); }
    QStringList lookups() const { return QStringList(lookup_.asked.begin(), lookup_.asked.end()); }
    QStringList reportsAsked() const { return reports_.asked; }

signals:
    void changed();

private:
    // Draws a gradient, red rising to the right and green downwards, so different parts of the
    // picture can be told apart after a crop. At width 100, x = 50 gives red 127 and x = 99 gives
    // 252. The result is encoded as PNG, as a picked file would be.
    static Bytes picture(int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 255) / width, (y * 255) / height, 160));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return Bytes(bytes.begin(), bytes.end());
    }
    // Takes ownership of a facade and returns a plain pointer that stays valid as long as this
    // object lives. Facades are never released earlier, so each call adds one.
    QObject* keep(std::unique_ptr<QObject> facade) {
        // QML would otherwise treat a parentless object returned from an invokable as its own and
        // could collect it, while the unique_ptr here also deletes it.
        QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
        facades_.push_back(std::move(facade));
        // Only the QObject type is known here, so the connection is made by name at run time. Each
        // facade must declare stateChanged(), or Qt merely logs a warning and `changed` no longer
        // follows it. The moved-from `facade` is null by now, hence back().
        connect(facades_.back().get(), SIGNAL(stateChanged()), this, SIGNAL(changed()));
        return facades_.back().get();
    }

    // Keeps each report as one line, such as "person, Person 7, 7, user_7", and signals through
    // its owner so that bindings on reportsAsked update.
    class RecordingReports final : public UserReports {
    public:
        explicit RecordingReports(ProfileScreens& owner) : owner_(owner) {}
        void reportUser(bool isBot, const QString& displayName, const QString& userId,
                        const QString& username) override {
            asked << QStringList{isBot ? QStringLiteral("bot") : QStringLiteral("person"), displayName, userId,
                                 username}
                         .join(QStringLiteral(", "));
            emit owner_.changed();
        }
        QStringList asked;

    private:
        ProfileScreens& owner_;
    };

    ThemeController& theme_;
    // Built before the members below it, which is fine as it only stores the reference to this
    // object.
    RecordingReports reports_{*this};
    FakeOwnAccount account_;
    FakePrivacySettings privacy_;
    FakeProfileFaces faces_;
    FakeFriendTally friends_;
    FakeImagePicker picker_;
    FakeProfileLookup lookup_;
    FakeSignedInDevice self_;
    FakeNavigator navigator_;
    // Must follow navigator_, which it is constructed with.
    FakeSettingsDoor settingsDoor_{navigator_};
    // These defaults match the name and bio that meProfile() gives.
    QString savedName_ = QStringLiteral("Ada");
    QString savedBio_ = QStringLiteral("Hello");
    // Declared last so that it is destroyed first: the facades and their cubits refer to the fakes
    // above, which must still exist while they are torn down.
    std::vector<std::unique_ptr<QObject>> facades_;
};

}  // namespace kavru::account::test
