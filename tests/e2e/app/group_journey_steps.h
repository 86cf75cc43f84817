#pragma once

// Steps the group and safety journeys share: people signed up through the
// screens in compact windows, made friends at the development service, and
// answers polled until they settle.

#include "tests/e2e/app/device_driver.h"
#include "tests/e2e/app/journey_steps.h"
#include "tests/e2e/devservice/harness.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace kavru::devtest::journey {

// Whether an "all" line holds the value, once it does or the cap runs out.
inline bool eventuallyHolds(Device& device, const QString& line, const QString& value, int capMs = 20000) {
    return pollFor([&] { return device.command(line).split(QLatin1Char('|')).contains(value); }, capMs);
}

// The service's view of one user (test control).
inline Json storedUser(const QString& serviceBase, const std::string& userId) {
    Http http(serviceBase);
    return http.get("/_test/users/" + userId + "/stored").body;
}

class JourneyE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_NE(service.port(), 0);
    }
    QString folder(const char* name) const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }

    // Signed up through the screens in a compact window (the list opens
    // chats as pages); the home screen is the conversation list. Answers
    // the new account's user id.
    std::string signUpCompact(Device& device, const std::string& username) {
        EXPECT_TRUE(device.started());
        const QString name = QString::fromStdString(username);
        const QString email = name + QStringLiteral("@example.com");
        const std::optional<QString> failed = signUpThroughTheScreens(device, service.base(), email, name);
        EXPECT_FALSE(failed) << qPrintable(failed.value_or(QString()));
        if (failed) return {};
        EXPECT_EQ(device.command("setbounds 0 0 700 800"), "ok");
        EXPECT_EQ(device.command("wait conversation-list-page 10000"), "ok") << qPrintable(device.errors());
        Http http(service.base());
        const HttpResult found = http.get("/_test/users/by-email?email=" + email.toStdString());
        return found.body.is_object() ? found.body.value("user_id", "") : "";
    }

    // Made friends at the service, as an accepted request would.
    void makeFriends(const std::string& a, const std::string& b) {
        Http http(service.base());
        const HttpResult answer = http.post("/_test/users/" + a + "/friends/" + b, Json::object());
        ASSERT_LT(answer.status, 300) << answer.raw.toStdString();
    }

    // Back to the conversation list from a chat page, by its back button.
    void backToList(Device& device) {
        ASSERT_EQ(device.command("click chat-back"), "ok") << qPrintable(device.errors());
        ASSERT_EQ(pollUntil(device, "wait chat-page 100", "timeout"), "timeout") << qPrintable(device.errors());
        ASSERT_EQ(device.command("wait conversation-list-page 5000"), "ok") << qPrintable(device.errors());
    }

    QTemporaryDir dir;
    ServiceProcess service;
};

}  // namespace kavru::devtest::journey
