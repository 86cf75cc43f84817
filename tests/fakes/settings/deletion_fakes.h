#pragma once

// The account deletion over fakes: the real `UserApi` and `ServerApi` over
// one transport whose requests wait until the test answers them, faces
// that record what they were given, and counters of the two callbacks.

#include "core/network/server_api.h"
#include "core/network/user_api.h"
#include "features/settings/delete_account_cubit.h"
#include "features/settings/delete_account_screen.h"
#include "features/settings/settings_ports.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "tests/fakes/account/fake_auth_service.h"
#endif

#include <QQmlEngine>

#include <map>
#include <memory>
#include <vector>

namespace kavru::settings::test {

class RecordedDeletionFaces final : public DeletionFaces {
public:
    QCoro::Task<> rememberUsers(std::map<QString, DeletionFace> given) override {
        users.push_back(std::move(given));
        if (failing) throw std::runtime_error("faces refused");
        co_return;
    }
    QCoro::Task<> rememberServers(std::map<QString, std::optional<QString>> icons) override {
        servers.push_back(std::move(icons));
        co_return;
    }
    std::vector<std::map<QString, DeletionFace>> users;
    std::vector<std::map<QString, std::optional<QString>>> servers;
    bool failing = false;
};

// The service, the faces and the callbacks of one deletion view.
class DeletionRig final : public DeleteAccountForms {
public:
    explicit DeletionRig(ThemeController& theme) : theme_(theme), client_(makeClient(transport)) {}

    std::unique_ptr<DeleteAccountCubit> cubit() {
        return std::make_unique<DeleteAccountCubit>(
            users, servers, faces, [this] { ++deletedCalls; }, [this] { ++serversChangedCalls; });
    }
    std::unique_ptr<QObject> make() override { return std::make_unique<DeleteAccountFacade>(cubit(), theme_); }

    // Answers the oldest waiting request.
    void answer(int status, const Json& body = Json::object()) {
        transport->answer(status, QByteArray::fromStdString(body.dump()));
    }
    void refuse(int status, const char* code) { transport->refuse(status, code); }
    void drop() { transport->drop(); }
    bool waiting() const { return !transport->pending.empty(); }
    QString lastPath() const { return transport->paths.empty() ? QString() : transport->paths.back(); }
    Json lastBody() const { return transport->bodies.empty() ? Json() : transport->bodies.back(); }
    size_t sent() const { return transport->paths.size(); }

    account::test::HeldTransport* transport = nullptr;
    RecordedDeletionFaces faces;
    int deletedCalls = 0;
    int serversChangedCalls = 0;

private:
    static std::shared_ptr<ApiClient> makeClient(account::test::HeldTransport*& out) {
        auto held = std::make_unique<account::test::HeldTransport>();
        out = held.get();
        return std::make_shared<ApiClient>(
            std::make_shared<HttpClient>(QUrl(QStringLiteral("http://kavru.test")), std::move(held)));
    }

    ThemeController& theme_;
    std::shared_ptr<ApiClient> client_;

public:
    UserApi users{client_};
    ServerApi servers{client_};
};

// Facts as the service answers them.
inline Json deletionServerJson(const char* id, const char* name, Json members, bool takenDown = false) {
    return Json{{"id", id}, {"name", name}, {"icon", nullptr}, {"taken_down", takenDown}, {"members", members}};
}
inline Json deletionCandidateJson(const char* userId, const char* username, const char* displayName) {
    return Json{{"user_id", userId}, {"username", username}, {"display_name", displayName}, {"avatar", nullptr}};
}

}  // namespace kavru::settings::test
