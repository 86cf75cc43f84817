/*
 * Stands in for the services behind the profile screens, so that a test decides when and how each
 * request ends. Most fakes note what they were sent in public fields, then suspend the caller in
 * an Answers queue until the test completes or fails that request. The rest finish at once, or
 * after one turn of the event loop, with values the test set beforehand. The test reads and
 * presets the same public fields, and a request must already be waiting before it can be answered.
 */
#pragma once

// Fakes of the profile screens' neighbours: the own account at the service,
// the two privacy settings, the face directory, the friend table, other
// users' profiles, the image picker and the cropper. Requests wait until
// the test answers them, in order.

#include "base/async/completer.h"
#include "base/async/event_loop.h"
#include "core/network/api_exception.h"
#include "core/settings/token_storage.h"
#include "features/account/picture_flow.h"
#include "features/account/profile_ports.h"

#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace kavru::account::test {

// A first-in, first-out queue of suspended requests: with two calls of wait() pending, the first
// answer goes to the first caller. A QCoro task starts running when called, so the request is
// counted by waiting() as soon as wait() returns its task. Callers of answer() and fail() must
// check waiting() first, because take() reads the front of the deque without a test.
template <class T>
class Answers {
public:
    QCoro::Task<T> wait() {
        pending_.emplace_back();
        // The future is taken before suspending and lives in the coroutine's own frame, because
        // take() removes the completer from the deque before the answer is delivered.
        auto waiting = pending_.back().future();
        co_return co_await std::move(waiting);
    }
    void answer(T value) { take().complete(std::move(value)); }
    void fail(std::exception_ptr error) { take().fail(std::move(error)); }
    std::size_t waiting() const { return pending_.size(); }

private:
    // Removes the entry before it is completed, so the request no longer counts as waiting and a
    // resumed caller that asks again gets an entry of its own.
    Completer<T> take() {
        Completer<T> c = std::move(pending_.front());
        pending_.pop_front();
        return c;
    }
    std::deque<Completer<T>> pending_;
};

// A separate version is needed because answer(T value) cannot be declared for void; the queue
// works the same way.
template <>
class Answers<void> {
public:
    QCoro::Task<> wait() {
        pending_.emplace_back();
        auto waiting = pending_.back().future();
        co_await std::move(waiting);
    }
    void answer() { take().complete(); }
    void fail(std::exception_ptr error) { take().fail(std::move(error)); }
    std::size_t waiting() const { return pending_.size(); }

private:
    Completer<void> take() {
        Completer<void> c = std::move(pending_.front());
        pending_.pop_front();
        return c;
    }
    std::deque<Completer<void>> pending_;
};

// A reply from the service that says no: it carries a status and a code, while unreachable()
// carries only a message.
inline std::exception_ptr refusal(int status, const char* code) {
    return std::make_exception_ptr(ApiException(QStringLiteral("refused"), status, QString::fromLatin1(code)));
}

inline std::exception_ptr unreachable() {
    return std::make_exception_ptr(ApiException(QStringLiteral("no route to host")));
}

// Writes are recorded before they wait, so a test can check what was sent while the request is
// still pending.
class FakeOwnAccount final : public OwnAccount {
public:
    // An unset field was not part of the request; that differs from a field sent as an empty
    // string.
    struct Update {
        std::optional<QString> displayName;
        std::optional<QString> bio;
    };
    QCoro::Task<UserProfile> getMe() override { return me.wait(); }
    QCoro::Task<UserProfile> updateProfile(std::optional<QString> displayName, std::optional<QString> bio) override {
        updates.push_back({displayName, bio});
        return updated.wait();
    }
    QCoro::Task<> uploadAvatar(QByteArray jpeg) override {
        uploads.push_back(jpeg);
        return uploaded.wait();
    }
    QCoro::Task<> deleteAvatar() override {
        ++deletes;
        return deleted.wait();
    }
    // One queue per kind of request, so an upload can be answered while a load still waits.
    Answers<UserProfile> me;
    Answers<UserProfile> updated;
    Answers<void> uploaded;
    Answers<void> deleted;
    std::vector<Update> updates;
    std::vector<QByteArray> uploads;
    int deletes = 0;
};

// Keeps a value only once the service accepted it, like the real services.
class FakePrivacySettings final : public PrivacySettings {
public:
    QCoro::Task<> load() override { co_return; }
    bool appearOffline() const override { return appearOfflineKept; }
    AvatarVisibility visibility() const override { return visibilityKept; }
    // The request is logged first and the kept value changes last. A failed answer leaves through
    // the co_await, so the assignment is skipped and the old value stays.
    QCoro::Task<> setAppearOffline(bool enabled) override {
        sent.push_back(enabled ? "appear_offline=true" : "appear_offline=false");
        co_await appearOfflineAnswers.wait();
        appearOfflineKept = enabled;
    }
    QCoro::Task<> setVisibility(AvatarVisibility visibility) override {
        sent.push_back(visibility == AvatarVisibility::publicly ? "visibility=public" : "visibility=friends");
        co_await visibilityAnswers.wait();
        visibilityKept = visibility;
    }
    // Takes over values without logging them in `sent` or waiting. An unset argument leaves its
    // value alone, yet the call is counted even when both are unset.
    QCoro::Task<> adopt(std::optional<bool> appearOffline, std::optional<AvatarVisibility> visibility) override {
        if (appearOffline) appearOfflineKept = *appearOffline;
        if (visibility) visibilityKept = *visibility;
        ++adopted;
        co_return;
    }
    bool appearOfflineKept = false;
    AvatarVisibility visibilityKept = AvatarVisibility::friends;
    Answers<void> appearOfflineAnswers;
    Answers<void> visibilityAnswers;
    std::vector<QString> sent;
    int adopted = 0;
};

// Answers every write on a later turn of the event loop, as the database
// worker does, so the callers' awaited tasks really suspend.
class FakeProfileFaces final : public ProfileFaces {
public:
    // The maps change before the task suspends, so readers see the new values at once. A missing
    // stamp overwrites the old one, but a missing username keeps the known handle.
    QCoro::Task<> storeUser(QString userId, std::optional<QString> stamp, std::optional<QString>,
                            std::optional<QString> username) override {
        stamps[userId] = stamp;
        if (username) handles[userId] = *username;
        auto later = laterTurn();
        co_await std::move(later);
    }
    // Merges into the stamps already held, whereas storeServerIcons replaces its whole map.
    QCoro::Task<> storeUsers(std::map<QString, std::optional<QString>> many, std::map<QString, ProfileNames>) override {
        for (auto& [id, stamp] : many) stamps[id] = stamp;
        ++manyCalls;
        auto later = laterTurn();
        co_await std::move(later);
    }
    QCoro::Task<> storeServerIcons(std::map<QString, std::optional<QString>> icons) override {
        serverIcons = std::move(icons);
        auto later = laterTurn();
        co_await std::move(later);
    }
    // Unlike the other writes, this one waits first, so a failure reaches the caller after a real
    // suspension and nothing is stored. A missing display name is still stored, as an empty
    // string.
    QCoro::Task<> setOwnNames(QString userId, std::optional<QString> displayName, std::optional<QString>) override {
        auto later = laterTurn();
        co_await std::move(later);
        if (failOwnNames) throw std::runtime_error("names not stored");
        ownNames[userId] = displayName.value_or(QString());
    }
    QCoro::Task<> markDeleted(QString userId) override {
        deleted.insert(userId);
        auto later = laterTurn();
        co_await std::move(later);
    }
    QCoro::Task<> evictPicture(QString userId) override {
        evicted.push_back(userId);
        auto later = laterTurn();
        co_await std::move(later);
    }
    bool knownDeleted(const QString& userId) override { return deleted.contains(userId); }
    std::optional<QString> knownHandle(const QString& userId) override {
        auto it = handles.find(userId);
        if (it == handles.end()) return std::nullopt;
        return it->second;
    }
    std::optional<QByteArray> heldPicture(const QString& userId) override {
        auto it = pictures.find(userId);
        if (it == pictures.end()) return std::nullopt;
        return it->second;
    }
    std::map<QString, std::optional<QString>> stamps;
    std::map<QString, QString> handles;
    std::map<QString, QString> ownNames;
    // The write of the own names fails.
    bool failOwnNames = false;
    std::map<QString, std::optional<QString>> serverIcons;
    std::map<QString, QByteArray> pictures;
    std::set<QString> deleted;
    std::vector<QString> evicted;
    int manyCalls = 0;

private:
    // The posted closure shares the completer, so it stays alive until the loop runs it. Without a
    // running event loop on this thread, the writes that await this never finish.
    static QCoro::Task<> laterTurn() {
        auto turn = std::make_shared<Completer<void>>();
        postToThisThread([turn] { turn->complete(); });
        auto waiting = turn->future();
        co_await std::move(waiting);
    }
};

class FakeFriendTally final : public FriendTally {
public:
    QCoro::Task<int64_t> friendCount() override { co_return count; }
    int64_t count = 0;
};

class FakeProfileLookup final : public ProfileLookup {
public:
    QCoro::Task<ProfileDoor> getProfile(QString userId) override {
        asked.push_back(userId);
        return answers.wait();
    }
    Answers<ProfileDoor> answers;
    std::vector<QString> asked;
};

// `next` is not used up by a pick: every later pick returns it again until the test changes it.
// Unset means that nothing was picked.
class FakeImagePicker final : public ImagePicker {
public:
    QCoro::Task<std::optional<media::PickedFile>> pickImage() override {
        ++picks;
        // A copy: `co_return` of a member may move from it.
        std::optional<media::PickedFile> picked = next;
        co_return picked;
    }
    bool available() const override { return present; }
    std::optional<media::PickedFile> next;
    int picks = 0;
    bool present = true;
};

// Answers each crop with `result` at once.
class FakeCropper final : public CropperDoor {
public:
    // Keeps the bytes it was given for the test to inspect; an unset `result` comes back as no
    // picture.
    QCoro::Task<std::optional<QByteArray>> crop(Bytes picked) override {
        given.push_back(std::move(picked));
        std::optional<QByteArray> cropped = result;
        co_return cropped;
    }
    std::optional<QByteArray> result;
    std::vector<Bytes> given;
};

// The user id is unset until the test gives one, while the device id is fixed at 1.
class FakeSignedInDevice final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override {
        std::optional<QString> id = userId;
        co_return id;
    }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
    std::optional<QString> userId;
};

// Passing nullptr leaves a field unset, while "" sets it to an empty string.
inline UserProfile meProfile(const char* name = "Ada", const char* bio = "Hello") {
    UserProfile p;
    p.userId = QStringLiteral("u-me");
    p.username = QStringLiteral("ada");
    if (name) p.displayName = QString::fromUtf8(name);
    if (bio) p.bio = QString::fromUtf8(bio);
    p.avatar = QStringLiteral("stamp-1");
    return p;
}

}  // namespace kavru::account::test
