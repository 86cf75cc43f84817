/*
 * Checks own-profile editing, the picture pipeline and other users' profiles against fakes, on the
 * loop that LoopTest provides. A cubit test starts an operation, calls drain() so that queued
 * steps run, then answers or fails the request the fake is holding, and drains again before it
 * looks at state, toasts and what the fakes recorded. The fakes belong to the fixture, so a test
 * that builds several cubits in a loop carries their records from one case to the next unless it
 * clears them. The tests of wording, crop, encoding and tint call free functions directly and have
 * no loop.
 */
#include "core/media/bounded_image.h"
#include "features/account/profile_cubit.h"
#include "features/account/user_profile_cubit.h"
#include "features/account/user_profile_screen.h"
#include "tests/fakes/account/profile_fakes.h"
#include "tests/support/loop_test.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <random>

namespace kavru::account::test {
namespace {

// ---- the own profile

class ProfileTest : public kavru::test::LoopTest {
protected:
    // The listeners are attached before the first drain, so a toast raised during the initial load
    // is recorded too. The load starts without a call to load(): on return its request waits in
    // account.me for the test to answer or fail. A further call in the same test puts the new
    // cubit's subscriptions into the two members, while toasts and saves keep adding up.
    std::unique_ptr<ProfileCubit> open() {
        auto cubit = std::make_unique<ProfileCubit>(account, privacy, faces, friends, picker);
        toastsSeen = cubit->toasts().listen([this](const ProfileToast& t) { toasts.push_back(t); });
        savedSeen = cubit->saved().listen([this](bool) { ++saves; });
        drain();
        return cubit;
    }
    // Answers the waiting load and drains, so the state is filled on return. fieldsRevision stands
    // at 1 from here, which is why a successful save shows up as 2 in the tests below.
    std::unique_ptr<ProfileCubit> loaded(UserProfile me = meProfile()) {
        auto cubit = open();
        account.me.answer(std::move(me));
        drain();
        return cubit;
    }
    // Gives the English texts in order of arrival, so comparing the whole list also proves that no
    // further toast came.
    QStringList toastTexts() const {
        QStringList out;
        for (const ProfileToast& t : toasts) out << t.text.en;
        return out;
    }
    FakeOwnAccount account;
    FakePrivacySettings privacy;
    FakeProfileFaces faces;
    FakeFriendTally friends;
    FakeImagePicker picker;
    // Handed to pickPhoto() on each call, unlike the other five fakes, which the cubit takes in
    // its constructor.
    FakeCropper cropper;
    std::vector<ProfileToast> toasts;
    int saves = 0;
    // The subscriptions are declared after the vector and the counter their callbacks write to.
    // Members are destroyed in reverse order, so the listeners go before what they write to.
    Subscription toastsSeen;
    Subscription savedSeen;
};

TEST_F(ProfileTest, DirtyComparesCleanedTextsWithTheSavedOnes) {
    // The state is filled by hand and no cubit is built: profileDirty() works from the state and
    // the two typed texts alone.
    ProfileState s;
    s.loading = false;
    s.savedName = QStringLiteral("Ada Lovelace");
    s.savedBio = QStringLiteral("line one\nline two");
    struct Case {
        const char* name;
        const char* bio;
        bool dirty;
    };
    // The soft hyphen in the fourth name is dropped as well, and what remains equals the saved
    // name, so there is no change. The last row keeps the name and empties the bio: an empty text
    // is a change like any other, not a missing value.
    const Case cases[] = {
        {"Ada Lovelace", "line one\nline two", false},
        {"  Ada   Lovelace ", " line one\nline two  ", false},  // trimmed, runs collapsed
        {"Ada\u200BLovelace", "line one\nline two", true},      // invisible character dropped: "AdaLovelace"
        {"Ada Lovelace\u00AD", "line one\nline two", false},
        {"Ada", "line one\nline two", true},
        {"Ada Lovelace", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profileDirty(s, QString::fromUtf8(c.name), QString::fromUtf8(c.bio)), c.dirty) << c.name;
    // While loading, and after a failed load, there is nothing to compare with, so even "x", which
    // differs from the saved name, is not dirty. The two conditions are tried one at a time:
    // loading goes back to false before the failure line is set, otherwise the last check would
    // pass because of loading.
    s.loading = true;
    EXPECT_FALSE(profileDirty(s, QStringLiteral("x"), QString()));
    s.loading = false;
    s.failureLine = Worded{"x", "x"};
    EXPECT_FALSE(profileDirty(s, QStringLiteral("x"), QString()));
}

TEST_F(ProfileTest, LoadTakesTheAccountAndStoresItsStamp) {
    // Set before the cubit exists, so the load finds 3 at whatever point it reads the count.
    friends.count = 3;
    auto cubit = loaded();
    const ProfileState& s = cubit->state();
    EXPECT_FALSE(s.loading);
    EXPECT_EQ(s.userId, "u-me");
    EXPECT_EQ(s.handle, "ada");
    EXPECT_EQ(s.savedName, "Ada");
    EXPECT_EQ(s.savedBio, "Hello");
    EXPECT_EQ(s.avatarStamp, QStringLiteral("stamp-1"));
    EXPECT_EQ(s.friendCount, 3);
    EXPECT_EQ(s.fieldsRevision, 1);
    // The stamp goes to the faces store under the user's id as well as into the cubit's own state.
    EXPECT_EQ(faces.stamps.at("u-me"), QStringLiteral("stamp-1"));
}

TEST_F(ProfileTest, LoadAdoptsThePrivacySettingsTheServiceReports) {
    // The first two fields are what the profile answer carries, the next two what the state must
    // show afterwards, and adopted is how often the privacy settings were told to take over values
    // from the answer. One present value is enough for an adoption: in the second row the offline
    // choice is taken over and the visibility stays at the stored one.
    struct Case {
        std::optional<bool> appearOffline;
        std::optional<AvatarVisibility> visibility;
        bool shownOffline;
        AvatarVisibility shownVisibility;
        int adopted;
    };
    // What this device stored: another account's choice.
    const Case cases[] = {
        {true, AvatarVisibility::publicly, true, AvatarVisibility::publicly, 1},
        {false, std::nullopt, false, AvatarVisibility::friends, 1},
        {std::nullopt, std::nullopt, true, AvatarVisibility::friends, 0},  // absent: the stored values
    };
    // The stored values are put back for each case because adopting overwrites them. After the
    // second row appearOfflineKept is false, so without the reset the third row, which expects the
    // stored true, would show false.
    for (const Case& c : cases) {
        privacy.appearOfflineKept = true;
        privacy.visibilityKept = AvatarVisibility::friends;
        privacy.adopted = 0;
        UserProfile me = meProfile();
        me.appearOffline = c.appearOffline;
        me.avatarVisibility = c.visibility;
        auto cubit = loaded(me);
        EXPECT_EQ(cubit->state().appearOffline, c.shownOffline);
        EXPECT_EQ(cubit->state().visibility, c.shownVisibility);
        EXPECT_EQ(privacy.adopted, c.adopted);
        EXPECT_EQ(privacy.appearOfflineKept, c.shownOffline);
    }
}

TEST_F(ProfileTest, AFailedLoadShowsALineAndTryAgainLoads) {
    auto cubit = open();
    account.me.fail(unreachable());
    drain();
    ASSERT_TRUE(cubit->state().failureLine.has_value());
    EXPECT_FALSE(cubit->state().loading);
    // The line carries both languages, and neither may be empty; the exact wording is left open.
    EXPECT_FALSE(cubit->state().failureLine->en.isEmpty());
    EXPECT_FALSE(cubit->state().failureLine->tr.isEmpty());
    cubit->load();
    drain();
    // The second load removes the failure line as soon as it starts, before its answer, so the
    // line and the loading state do not stand together.
    EXPECT_TRUE(cubit->state().loading);
    EXPECT_FALSE(cubit->state().failureLine.has_value());
    account.me.answer(meProfile());
    drain();
    EXPECT_EQ(cubit->state().savedName, "Ada");
}

TEST_F(ProfileTest, SaveSendsOnlyWhatChangedAndAnEmptyChangeToo) {
    // An empty optional means that the field is left out of the update, one that holds an empty
    // text means that it is sent and clears the bio. QString() can stand for the latter because Qt
    // treats null and empty strings as equal when comparing.
    struct Case {
        const char* name;
        const char* bio;
        std::optional<QString> sentName;
        std::optional<QString> sentBio;
    };
    // The second row is cleaned before it is compared and sent: "  Ada   King " becomes "Ada
    // King", which differs from the saved "Ada". The bio is unchanged there and is left out. The
    // newline in the last row is kept, since a bio may have several lines.
    const Case cases[] = {
        {"Ada", "Hello", std::nullopt, std::nullopt},  // nothing changed: an empty object
        {"  Ada   King ", "Hello", QStringLiteral("Ada King"), std::nullopt},
        {"Ada", "", std::nullopt, QString()},  // emptied bio is sent as ""
        {"Ada", "two\nlines", std::nullopt, QStringLiteral("two\nlines")},
    };
    for (const Case& c : cases) {
        // updates and toasts outlive the cubit and are emptied for each case. saves is left to add
        // up, one for each of the four rows, the unchanged one included, which gives the 4 after
        // the loop. The cubit is new each time, so its fieldsRevision goes from 1 to 2 in every
        // row.
        account.updates.clear();
        toasts.clear();
        auto cubit = loaded();
        cubit->save(QString::fromUtf8(c.name), QString::fromUtf8(c.bio));
        drain();
        EXPECT_TRUE(cubit->state().saving);
        ASSERT_EQ(account.updates.size(), 1u) << c.name;
        EXPECT_EQ(account.updates[0].displayName, c.sentName) << c.name;
        EXPECT_EQ(account.updates[0].bio, c.sentBio) << c.name;
        // The service answers with a whole profile, not with the change: a field that was not sent
        // comes back with its loaded value, "Ada" or "Hello".
        UserProfile answer = meProfile();
        answer.displayName = c.sentName.value_or(QStringLiteral("Ada"));
        answer.bio = c.sentBio.value_or(QStringLiteral("Hello"));
        account.updated.answer(answer);
        drain();
        EXPECT_FALSE(cubit->state().saving);
        EXPECT_EQ(cubit->state().savedName, answer.displayName.value());
        EXPECT_EQ(cubit->state().savedBio, answer.bio.value());
        EXPECT_EQ(cubit->state().fieldsRevision, 2);
        EXPECT_EQ(toastTexts(), QStringList({"Saved"}));
        EXPECT_EQ(faces.ownNames.at("u-me"), answer.displayName.value());
    }
    EXPECT_EQ(saves, 4);
}

TEST_F(ProfileTest, SaveIsRefusedForTextsTheCleanersRefuse) {
    auto cubit = loaded();
    // One more than the 32 characters that the name further down shows to be accepted.
    const QString tooLong = QString(33, QLatin1Char('a'));
    // U+263A takes three bytes in UTF-8, so this name is 96 bytes long. A limit counted in bytes
    // would refuse it.
    const QString emojiName = QString(32, QChar(0x263A));  // 32 code points: allowed
    // Three refusals follow: a name that is too long, a tab inside a name, and a bio that is too
    // long. None of them may leave the cubit marked as saving, since the accepted save after them
    // would then be ignored as a second one.
    cubit->save(tooLong, QStringLiteral("Hello"));
    cubit->save(QStringLiteral("Ada\tKing"), QStringLiteral("Hello"));
    cubit->save(QStringLiteral("Ada"), QString(191, QLatin1Char('b')));
    drain();
    EXPECT_TRUE(account.updates.empty());
    cubit->save(emojiName, QStringLiteral("Hello"));
    drain();
    EXPECT_EQ(account.updates.size(), 1u);
    // While one save runs, another is ignored.
    cubit->save(QStringLiteral("Other"), QStringLiteral("Hello"));
    drain();
    EXPECT_EQ(account.updates.size(), 1u);
}

// The saved name stays "Ada" after the refusal, so the typed "Grace" still differs from it and can
// be saved again. One failure toast is shown and saved() is not emitted.
TEST_F(ProfileTest, AFailedSaveKeepsTheSavedTextsAndToasts) {
    auto cubit = loaded();
    cubit->save(QStringLiteral("Grace"), QStringLiteral("Hello"));
    drain();
    account.updated.fail(refusal(400, "VALIDATION_FAILED"));
    drain();
    EXPECT_FALSE(cubit->state().saving);
    EXPECT_EQ(cubit->state().savedName, "Ada");
    EXPECT_EQ(cubit->state().fieldsRevision, 1);  // the typed texts stay
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_TRUE(toasts[0].failure);
    EXPECT_EQ(saves, 0);
}

TEST_F(ProfileTest, ASaveTheServiceTookStaysSavedWhenTheNamesKeptHereCannotBeWritten) {
    // The flag is on before the load, so the load has to come through with it too. The service's
    // answer decides whether a save counts: a failing write to the faces store afterwards changes
    // neither the toast nor the saved texts, and no second update is sent.
    faces.failOwnNames = true;
    auto cubit = loaded();
    cubit->save(QStringLiteral("Grace"), QStringLiteral("Hello"));
    drain();
    UserProfile answer = meProfile();
    answer.displayName = QStringLiteral("Grace");
    account.updated.answer(answer);
    drain();
    EXPECT_FALSE(cubit->state().saving);
    EXPECT_EQ(cubit->state().savedName, "Grace");  // not dirty: nothing to send again
    EXPECT_EQ(cubit->state().fieldsRevision, 2);
    EXPECT_EQ(toastTexts(), QStringList({"Saved"}));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(account.updates.size(), 1u);
}

TEST_F(ProfileTest, EachPrivacySettingReachesTheServiceOneChangeAtATime) {
    auto cubit = loaded();
    cubit->setVisibility(AvatarVisibility::publicly);
    drain();
    // This choice waits, because the request for public has no answer yet. The screen shows
    // friends at once, while sent still ends without it. The first answer stores public and lets
    // visibility=friends go out, and the second answer stores friends, so the stored value follows
    // the service one step behind the screen.
    cubit->setVisibility(AvatarVisibility::friends);
    cubit->setAppearOffline(true);  // another setting is not held up
    drain();
    EXPECT_EQ(cubit->state().visibility, AvatarVisibility::friends);
    EXPECT_EQ(privacy.sent, (std::vector<QString>{"visibility=public", "appear_offline=true"}));
    privacy.visibilityAnswers.answer();
    drain();
    EXPECT_EQ(privacy.sent.back(), "visibility=friends");
    EXPECT_EQ(privacy.visibilityKept, AvatarVisibility::publicly);
    // Both answers can be given before one drain, as the two settings wait in separate queues.
    privacy.visibilityAnswers.answer();
    privacy.appearOfflineAnswers.answer();
    drain();
    EXPECT_EQ(privacy.visibilityKept, AvatarVisibility::friends);
    EXPECT_EQ(cubit->state().visibility, AvatarVisibility::friends);
    EXPECT_TRUE(cubit->state().appearOffline);
    EXPECT_TRUE(toasts.empty());
}

TEST_F(ProfileTest, ARefusedPrivacyChangeShowsTheKeptValueAgain) {
    auto cubit = loaded();
    cubit->setAppearOffline(true);
    drain();
    EXPECT_TRUE(cubit->state().appearOffline);  // shown at once
    // The refusal puts the state back to the stored value, which was not touched while the request
    // was on its way.
    privacy.appearOfflineAnswers.fail(unreachable());
    drain();
    EXPECT_FALSE(cubit->state().appearOffline);
    EXPECT_FALSE(privacy.appearOfflineKept);
    EXPECT_EQ(toastTexts(), QStringList({"Couldn't update. Try again."}));
    EXPECT_TRUE(toasts[0].failure);

    // A refusal followed by a change still on its way leaves the later
    // choice on screen; that one decides.
    toasts.clear();
    // Waiting changes are not merged: public is sent, then friends and public stand in line. The
    // first refusal leaves public on screen because a later public is still to come. Then friends
    // is accepted and stored, and the last public is refused, so the screen falls back to friends,
    // the value stored by then, and not to the one from the start. Two refusals make two toasts.
    cubit->setVisibility(AvatarVisibility::publicly);
    drain();
    cubit->setVisibility(AvatarVisibility::friends);
    cubit->setVisibility(AvatarVisibility::publicly);
    drain();
    privacy.visibilityAnswers.fail(refusal(400, "VALIDATION_FAILED"));
    drain();
    EXPECT_EQ(cubit->state().visibility, AvatarVisibility::publicly);
    privacy.visibilityAnswers.answer();  // friends: kept by the service
    drain();
    privacy.visibilityAnswers.fail(unreachable());  // public refused
    drain();
    EXPECT_EQ(cubit->state().visibility, AvatarVisibility::friends);
    EXPECT_EQ(privacy.visibilityKept, AvatarVisibility::friends);
    EXPECT_EQ(toasts.size(), 2u);
}

TEST_F(ProfileTest, SettingAPhotoPicksCropsUploadsAndRereadsTheStamp) {
    auto cubit = loaded();
    // The picked bytes go to the cropper, and what the cropper returns is uploaded. That is why
    // the upload is compared with "jpeg" and not with "picked".
    picker.next = media::PickedFile{bytesOf("picked"), QStringLiteral("a.png")};
    cropper.result = QByteArray("jpeg");
    cubit->pickPhoto(cropper);
    drain();
    EXPECT_EQ(cropper.given.size(), 1u);
    ASSERT_EQ(account.uploads.size(), 1u);
    EXPECT_EQ(account.uploads[0], QByteArray("jpeg"));
    EXPECT_TRUE(cubit->state().pictureBusy);
    // Picking and removing share the pictureBusy flag, so while an upload runs neither a second
    // pick nor a removal starts. The counts below, one pick and no delete, show that both calls
    // stopped before reaching the fakes.
    cubit->pickPhoto(cropper);  // ignored while one runs
    cubit->removePhoto();
    drain();
    EXPECT_EQ(picker.picks, 1);
    EXPECT_EQ(account.deletes, 0);
    account.uploaded.answer();
    drain();
    // The busy flag ends with the answer to the upload, not with the new stamp. The upload's
    // answer carries no stamp, so the profile is asked for again, and that request is still
    // waiting here until account.me answers below.
    EXPECT_FALSE(cubit->state().pictureBusy);
    UserProfile after = meProfile();
    after.avatar = QStringLiteral("stamp-2");
    account.me.answer(after);
    drain();
    EXPECT_EQ(cubit->state().avatarStamp, QStringLiteral("stamp-2"));
    EXPECT_EQ(faces.stamps.at("u-me"), QStringLiteral("stamp-2"));
    EXPECT_EQ(toastTexts(), QStringList({"Photo updated"}));
}

TEST_F(ProfileTest, GivingUpOrARefusedUploadKeepsThePhoto) {
    auto cubit = loaded();
    // picker.next is still empty, which stands for a cancelled picker. This attempt does not reach
    // the cropper, which is why cropper.given holds two entries after three calls of pickPhoto().
    cubit->pickPhoto(cropper);  // the picker is cancelled
    drain();
    picker.next = media::PickedFile{bytesOf("picked"), QStringLiteral("a.png")};
    cubit->pickPhoto(cropper);  // the cropper is closed
    drain();
    EXPECT_TRUE(account.uploads.empty());
    // Giving up is the user's choice and not a failure, so no toast is shown in either case.
    EXPECT_TRUE(toasts.empty());
    cropper.result = QByteArray("jpeg");
    cubit->pickPhoto(cropper);
    drain();
    EXPECT_EQ(cropper.given.size(), 2u);
    EXPECT_TRUE(cubit->state().pictureBusy);
    ASSERT_EQ(account.uploads.size(), 1u);
    account.uploaded.fail(refusal(413, "AVATAR_TOO_LARGE"));
    drain();
    EXPECT_FALSE(cubit->state().pictureBusy);
    EXPECT_EQ(cubit->state().avatarStamp, QStringLiteral("stamp-1"));
    EXPECT_EQ(toastTexts(), QStringList({"That picture is too large to use as a photo."}));
    // A refused upload leaves the photo as it was, so the profile is not asked for again.
    EXPECT_EQ(account.me.waiting(), 0u);
}

TEST_F(ProfileTest, WithoutASystemPickerNothingIsPicked) {
    picker.present = false;
    // A file is ready on purpose: a call that got as far as the picker would be counted in picks
    // and go on to the cropper.
    picker.next = media::PickedFile{bytesOf("picked"), QStringLiteral("a.png")};
    auto cubit = loaded();
    EXPECT_FALSE(cubit->canPickPhoto());
    cubit->pickPhoto(cropper);
    drain();
    EXPECT_EQ(picker.picks, 0);
    EXPECT_FALSE(cubit->state().pictureBusy);
}

TEST_F(ProfileTest, RemovingThePhotoForgetsItsPicture) {
    auto cubit = loaded();
    cubit->removePhoto();
    drain();
    EXPECT_TRUE(cubit->state().pictureBusy);
    // A failed removal keeps the stamp and ends the busy state, otherwise the second removePhoto()
    // below would be ignored.
    account.deleted.fail(unreachable());
    drain();
    EXPECT_EQ(toastTexts(), QStringList({"Couldn't update your photo. Try again."}));
    EXPECT_EQ(cubit->state().avatarStamp, QStringLiteral("stamp-1"));
    toasts.clear();
    cubit->removePhoto();
    drain();
    account.deleted.answer();
    drain();
    EXPECT_FALSE(cubit->state().pictureBusy);
    EXPECT_FALSE(cubit->state().avatarStamp.has_value());
    // The entry for the user stays and holds an empty stamp, which is not the same as having no
    // entry: at() would throw for that. evicted holds the id once, so the failed attempt before
    // did not throw the picture away.
    EXPECT_FALSE(faces.stamps.at("u-me").has_value());
    EXPECT_EQ(faces.evicted, std::vector<QString>{"u-me"});
    EXPECT_EQ(toastTexts(), QStringList({"Photo removed"}));
}

TEST_F(ProfileTest, AnswersAfterTheProfileClosedChangeNothing) {
    auto cubit = loaded();
    cubit->save(QStringLiteral("Grace"), QStringLiteral("Hello"));
    cubit->setAppearOffline(true);
    drain();
    // Closing comes while a save and a privacy change are both unanswered. One then succeeds and
    // the other fails; in an open cubit each would raise a toast, "Saved" and the failure text, so
    // an empty list shows that neither answer got through.
    cubit->close();
    account.updated.answer(meProfile("Grace"));
    privacy.appearOfflineAnswers.fail(unreachable());
    drain();
    EXPECT_TRUE(toasts.empty());
}

// ---- the picture flow

TEST(PictureFlowTexts, RefusalsAreWordedForEachSurface) {
    struct Case {
        PictureSurface surface;
        std::exception_ptr error;
        const char* en;
    };
    // The error's code decides, not its HTTP status alone. A 429 with its code gets the text about
    // changing pictures too often, while a 429 without one gets the general text of the surface,
    // as a plain runtime_error does.
    const Case cases[] = {
        {PictureSurface::photo, unreachable(), "Couldn't update your photo. Try again."},
        {PictureSurface::groupPicture, refusal(413, "AVATAR_TOO_LARGE"),
         "That picture is too large to use as a group picture."},
        {PictureSurface::serverPicture, refusal(413, "AVATAR_TOO_LARGE"),
         "That picture is too large to use as a server picture."},
        {PictureSurface::botPicture, std::make_exception_ptr(std::runtime_error("boom")),
         "Couldn't update the bot's picture. Try again."},
        {PictureSurface::botPicture, refusal(429, "AVATAR_RATE_LIMITED"),
         "You've changed pictures too often. Try again in a while."},
        {PictureSurface::photo, refusal(415, "AVATAR_BAD_FORMAT"), "That file isn't a JPEG, PNG or still WebP."},
        {PictureSurface::groupPicture, std::make_exception_ptr(ApiException("x", 429)),  // no code
         "Couldn't update your group picture. Try again."},
    };
    for (const Case& c : cases) EXPECT_EQ(refusalCopy(c.error, c.surface).en, QString::fromUtf8(c.en));
    EXPECT_EQ(refusalCopy(refusal(413, "AVATAR_TOO_LARGE"), PictureSurface::photo).tr,
              "Bu resim profil fotoğrafı olarak kullanılamayacak kadar büyük.");
    EXPECT_EQ(refusalCopy(refusal(429, "AVATAR_RATE_LIMITED"), PictureSurface::serverPicture).tr,
              "Resimleri çok sık değiştirdin. Bir süre sonra tekrar dene.");
    // Any other code: the service-wide refusal text of that code.
    const Worded other = refusalCopy(refusal(403, "FORBIDDEN"), PictureSurface::photo);
    // The wording for this code belongs to another place, so the test pins down just that it is
    // not the surface's general text and not empty.
    EXPECT_NE(other.en, "Couldn't update your photo. Try again.");
    EXPECT_FALSE(other.en.isEmpty());
}

TEST(PictureCropMaths, CropsFromTheView) {
    struct Case {
        int w;
        int h;
        double side;
        double zoom;
        media::AvatarCrop crop;
    };
    // side is the width of the square view on screen, while the crop is in pixels of the picture.
    // At zoom 5 the crop of the 4000 by 3000 picture is 3000 / 5 = 600 wide, and around the centre
    // (2000, 1500) it starts at 2000 - 300 = 1700 and 1500 - 300 = 1200.
    const Case cases[] = {
        {4000, 3000, 300, 1, {500, 0, 3000}},  // centred square of the shorter side
        {300, 200, 280, 1, {50, 0, 200}},        {3000, 4000, 360, 1, {0, 500, 3000}},
        {4000, 3000, 300, 5, {1700, 1200, 600}},  // the maximum zoom about the centre: a fifth
        {4000, 3000, 300, 9, {1700, 1200, 600}},  // never past 5
        {1000, 1000, 250, 0.5, {0, 0, 1000}},     // never below 1
    };
    for (const Case& c : cases) {
        CropView view = centredCropView(c.w, c.h, c.side);
        // The fixed point of the zoom is the middle of the view, so the centre of the picture
        // stays in the centre of the crop.
        view = zoomCropView(view, c.zoom, QPointF(c.side / 2, c.side / 2), c.w, c.h, c.side);
        EXPECT_EQ(cropFor(view, c.w, c.h, c.side), c.crop) << c.w << "x" << c.h << " zoom " << c.zoom;
    }
    // The shorter side fills the view: 300 / 3000 gives a scale of 0.1, and 4000 becomes 400.
    EXPECT_EQ(cropDisplaySize(4000, 3000, 300), QSizeF(400, 300));
}

TEST(PictureCropMaths, APanPastTheEdgeStaysInsideThePicture) {
    const int w = 4000;
    const int h = 3000;
    const double side = 300;
    CropView view = centredCropView(w, h, side);
    // At zoom 2 the crop is 3000 / 2 = 1500 wide and starts at (1250, 750), so there is room to
    // pan in every direction.
    view = zoomCropView(view, 2, QPointF(150, 150), w, h, side);
    for (const QPointF push :
         {QPointF(5000, 0), QPointF(-5000, 0), QPointF(0, 5000), QPointF(0, -5000), QPointF(-1e9, 1e9)}) {
        const CropView moved = panCropView(view, push.x(), push.y(), w, h, side);
        const media::AvatarCrop crop = cropFor(moved, w, h, side);
        EXPECT_GE(crop.left, 0);
        EXPECT_GE(crop.top, 0);
        EXPECT_LE(crop.left + crop.side, w);
        EXPECT_LE(crop.top + crop.side, h);
        // Panning moves the crop and must not shrink it at the edge.
        EXPECT_EQ(crop.side, 1500);
    }
    // A push to the right and down brings the picture's top left corner into view, so the crop
    // starts at 0, 0. The opposite push stops at 4000 - 1500 = 2500 and 3000 - 1500 = 1500.
    EXPECT_EQ(cropFor(panCropView(view, 1e9, 1e9, w, h, side), w, h, side), (media::AvatarCrop{0, 0, 1500}));
    EXPECT_EQ(cropFor(panCropView(view, -1e9, -1e9, w, h, side), w, h, side), (media::AvatarCrop{2500, 1500, 1500}));
}

// Asks the reader for the size without decoding the pixels. The format is fixed to JPEG, and data
// the reader cannot take gives an invalid size, which matches none of the expected ones.
QSize jpegSize(const QByteArray& jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "jpeg").size();
}

// Random pixels compress badly, which makes them a hard case for a size limit. The generator has a
// fixed seed, so the bytes, and with them the size of the encoded picture, do not change from run
// to run.
media::ImageRaster noise(int w, int h) {
    media::ImageRaster r;
    r.width = w;
    r.height = h;
    r.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    std::mt19937 gen(7);
    for (auto& b : r.rgba) b = static_cast<uint8_t>(gen());
    return r;
}

TEST(PictureEncoding, UploadsAtMost512AndNeverEnlarges) {
    struct Case {
        int w;
        int h;
        QSize uploaded;
    };
    // The first picture gives a crop 3000 wide, which is scaled down to 512. The second gives one
    // of 200, which is below 512 and keeps its size.
    const Case cases[] = {{4000, 3000, {512, 512}}, {300, 200, {200, 200}}};
    for (const Case& c : cases) {
        media::ImageRaster raster = noise(c.w, c.h);
        const CropView view = centredCropView(c.w, c.h, 300);
        const auto jpeg = media::encodeAvatarJpeg(cropFor(view, c.w, c.h, 300), c.h, raster.rgba, c.w);
        ASSERT_TRUE(jpeg.has_value());
        EXPECT_EQ(jpegSize(*jpeg), c.uploaded);
        // Noise does not fit at quality 85: the ladder went further down.
        EXPECT_LE(jpeg->size(), 204800);
    }
}

// ---- other users' profiles

ProfileDoor door(const char* id, const char* name) {
    ProfileDoor d;
    d.userId = QString::fromLatin1(id);
    d.username = QString::fromLatin1(name).toLower();
    d.displayName = QString::fromLatin1(name);
    return d;
}

class UserProfileTest : public kavru::test::LoopTest {
protected:
    // Returns with the lookup asked and not yet answered. A signed-in id has to be set on self
    // before this call, since isSelf is already right when it returns.
    std::unique_ptr<UserProfileCubit> open(const char* id) {
        auto cubit = std::make_unique<UserProfileCubit>(lookup, faces, self,
                                                        UserProfileArgs{QString::fromLatin1(id), {}, false});
        drain();
        return cubit;
    }
    FakeProfileLookup lookup;
    FakeProfileFaces faces;
    FakeSignedInDevice self;
};

TEST_F(UserProfileTest, AnswersForAnIdNoLongerShownAreDropped) {
    auto cubit = open("u-1");
    cubit->show(UserProfileArgs{QStringLiteral("u-2"), {}, false});
    drain();
    EXPECT_EQ(lookup.asked, (std::vector<QString>{"u-1", "u-2"}));
    // The fake answers in the order of the questions, so this one reaches the lookup for u-1
    // although u-2 is on screen.
    lookup.answers.answer(door("u-1", "One"));  // late answer of the first
    drain();
    EXPECT_FALSE(cubit->state().profile.has_value());
    lookup.answers.answer(door("u-2", "Two"));
    drain();
    ASSERT_TRUE(cubit->state().profile.has_value());
    EXPECT_EQ(cubit->state().profile->userId, "u-2");

    // A failure for an id no longer shown is dropped too, and a swap clears
    // the shown profile at once.
    cubit->show(UserProfileArgs{QStringLiteral("u-3"), {}, false});
    EXPECT_FALSE(cubit->state().profile.has_value());
    // The swap comes without a drain in between, yet both lookups are sent. The failure below goes
    // to the older one, for u-3, and must not appear on the page of u-4.
    cubit->show(UserProfileArgs{QStringLiteral("u-4"), {}, false});
    drain();
    lookup.answers.fail(unreachable());
    drain();
    EXPECT_FALSE(cubit->state().failure.has_value());
    lookup.answers.answer(door("u-4", "Four"));
    drain();
    EXPECT_EQ(cubit->state().profile->displayName, QStringLiteral("Four"));
    // The same id again changes nothing but the arguments.
    cubit->show(UserProfileArgs{QStringLiteral("u-4"), {}, true});
    drain();
    EXPECT_TRUE(cubit->state().profile.has_value());
    EXPECT_TRUE(cubit->state().args.fromConversation);
    // The cubit was given an id five times, but the repeated u-4 did not ask again.
    EXPECT_EQ(lookup.asked.size(), 4u);
}

TEST_F(UserProfileTest, OnlyACoded429IsALookupLimitWithoutRetry) {
    struct Case {
        std::exception_ptr error;
        bool rateLimited;
    };
    const Case cases[] = {
        {refusal(429, "RATE_LIMITED"), true},
        {std::make_exception_ptr(ApiException("slow down", 429)), false},
        {refusal(500, "INTERNAL"), false},
        {unreachable(), false},
    };
    for (const Case& c : cases) {
        auto cubit = open("u-1");
        lookup.answers.fail(c.error);
        drain();
        ASSERT_TRUE(cubit->state().failure.has_value());
        EXPECT_EQ(cubit->state().failure->rateLimited, c.rateLimited);
        // rateLimited just marks the failure. retry() asks again in every row, the limited one
        // included, and clears the failure before the new answer arrives. Answering that lookup
        // also leaves none waiting that the next row could hit by mistake.
        cubit->retry();
        drain();
        EXPECT_FALSE(cubit->state().failure.has_value());
        lookup.answers.answer(door("u-1", "One"));
        drain();
        EXPECT_TRUE(cubit->state().profile.has_value());
    }
}

TEST_F(UserProfileTest, RemembersNamesAndPicturesAndKnowsTheOwnProfile) {
    self.userId = QStringLiteral("u-me");
    auto cubit = open("u-me");
    EXPECT_TRUE(cubit->state().isSelf);
    ProfileDoor d = door("u-me", "Me");
    // One answer feeds the faces store in several places: the stamp of the profile itself, the
    // stamp of each mutual friend under that friend's id, and the icon of each mutual server.
    d.avatar = QStringLiteral("s-me");
    d.mutualFriends.push_back(
        MutualFriend{QStringLiteral("f-1"), QStringLiteral("fa"), std::nullopt, QStringLiteral("s-f1")});
    d.mutualServers.push_back(MutualServer{QStringLiteral("srv-1"), QStringLiteral("Club"), QStringLiteral("icon")});
    lookup.answers.answer(d);
    drain();
    EXPECT_EQ(faces.stamps.at("u-me"), QStringLiteral("s-me"));
    EXPECT_EQ(faces.stamps.at("f-1"), QStringLiteral("s-f1"));
    EXPECT_EQ(faces.serverIcons.at("srv-1"), QStringLiteral("icon"));
    cubit->show(UserProfileArgs{QStringLiteral("u-other"), {}, false});
    drain();
    // Whose profile it is follows from the id, so isSelf is right before the lookup for u-other is
    // answered.
    EXPECT_FALSE(cubit->state().isSelf);

    ProfileDoor gone = door("u-other", "Gone");
    gone.deleted = true;
    lookup.answers.answer(gone);
    drain();
    EXPECT_TRUE(faces.deleted.contains("u-other"));
    EXPECT_TRUE(cubit->isDeletedUser());
}

TEST_F(UserProfileTest, LabelsAndFactsBeforeAndAfterTheLoad) {
    faces.handles["u-1"] = QStringLiteral("known");
    UserProfileArgs args{QStringLiteral("u-1"), ProfileServerContext{}, false};
    // The member card calls this user a bot and the loaded profile does not. The card fills the
    // gap until the answer comes, then the profile wins. The cubit is built here directly because
    // open() passes no server context.
    args.serverContext->member.isBot = true;
    UserProfileCubit cubit(lookup, faces, self, args);
    drain();
    EXPECT_TRUE(cubit.isBot());  // from the member card until loaded
    EXPECT_EQ(cubit.handle(), QStringLiteral("known"));
    // Without a display name the label is the remembered handle with an @ in front; after the load
    // the display name takes its place.
    EXPECT_EQ(cubit.label(), "@known");
    ProfileDoor d = door("u-1", "Robo");
    d.isBot = false;
    lookup.answers.answer(d);
    drain();
    EXPECT_FALSE(cubit.isBot());
    EXPECT_EQ(cubit.label(), "Robo");
}

TEST(UserProfileArgsFrom, TheExtraWinsOverThePath) {
    // An extra that holds UserProfileArgs is taken whole, so the id in the path is ignored. An
    // extra of another type, here a QString, counts as none: the path gives the id and the other
    // arguments keep their defaults.
    const UserProfileArgs fromExtra =
        userProfileArgsFrom(QStringLiteral("path-id"), std::any(UserProfileArgs{QStringLiteral("extra-id"), {}, true}));
    EXPECT_EQ(fromExtra.id, "extra-id");
    EXPECT_TRUE(fromExtra.fromConversation);
    const UserProfileArgs fromPath = userProfileArgsFrom(QStringLiteral("path-id"), std::any(QStringLiteral("x")));
    EXPECT_EQ(fromPath.id, "path-id");
    EXPECT_FALSE(fromPath.fromConversation);
    EXPECT_FALSE(fromPath.serverContext.has_value());
}

// The strip takes the picture's colour, light on the light ground and deep
// on the dark one; without a readable picture there is no tint.
TEST(StripTint, FollowsThePicturesColourInEachTheme) {
    // PNG is lossless, so the colour in the table is exactly the one that stripTintOf() reads
    // back.
    const auto png = [](const QColor& colour) {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    struct Case {
        const char* what;
        QColor picture;
        bool dark;
        int strongest;  // 0 red, 1 green, 2 blue; -1 grey
    };
    const Case cases[] = {
        {"red, light", QColor(208, 32, 32), false, 0},     {"red, dark", QColor(208, 32, 32), true, 0},
        {"blue, light", QColor(32, 64, 208), false, 2},    {"green, dark", QColor(40, 180, 60), true, 1},
        {"grey, light", QColor(128, 128, 128), false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QColor tint = stripTintOf(png(c.picture), c.dark);
        ASSERT_TRUE(tint.isValid());
        const int channels[] = {tint.red(), tint.green(), tint.blue()};
        // A grey picture must stay grey: equal channels mean that no hue was made up for it.
        if (c.strongest < 0) {
            EXPECT_EQ(tint.red(), tint.green());
            EXPECT_EQ(tint.green(), tint.blue());
        } else {
            for (int i = 0; i < 3; ++i) {
                if (i != c.strongest) {
                    // The margin of 20 out of 255 makes sure that the hue can be seen and is no
                    // mere rounding difference.
                    EXPECT_GT(channels[c.strongest], channels[i] + 20) << i;
                }
            }
        }
        // Soft: light enough for dark text, or deep enough for light text.
        if (c.dark) {
            EXPECT_LT(tint.lightnessF(), 0.35);
        } else {
            EXPECT_GT(tint.lightnessF(), 0.8);
        }
    }
    // An invalid QColor stands for no tint. Empty data and data that is no picture both give it,
    // in either theme.
    EXPECT_FALSE(stripTintOf(QByteArray(), false).isValid());
    EXPECT_FALSE(stripTintOf(QByteArray("not a picture"), true).isValid());
}

TEST(Mutuals, RowsBeyondTheListAreCounted) {
    // The total comes first, then the number of rows listed: 10 with 3 listed leave 7. A total
    // below the listed number, 0 against 2, gives 0 and not -2.
    EXPECT_EQ(mutualsBeyond(10, 3), 7);
    EXPECT_EQ(mutualsBeyond(3, 3), 0);
    EXPECT_EQ(mutualsBeyond(0, 2), 0);
}

}  // namespace
}  // namespace kavru::account::test
