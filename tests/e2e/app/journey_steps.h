#pragma once

// Step-by-step journeys through real program instances: each step a driver
// line that must answer "ok", a failure naming the line and what the device
// wrote on its error stream; polls of what the screens and the service show.

#include "tests/e2e/app/device_driver.h"
#include "tests/e2e/devservice/harness.h"

#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace kavru::devtest {

// One driver line that must answer "ok".
inline ::testing::AssertionResult step(Device& device, const QString& line) {
    const QString answer = device.command(line);
    if (answer == QLatin1String("ok")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << qPrintable(line) << " → " << qPrintable(answer) << "\n"
                                         << qPrintable(device.errors());
}

#define JOURNEY_STEP(device, line) ASSERT_TRUE(::kavru::devtest::step((device), (line)))

// Asks until the answer is the expected one or the cap runs out; the last
// answer.
inline QString pollUntil(Device& device, const QString& line, const QString& expected, int capMs = 20000) {
    QString answer;
    pollFor([&] { return (answer = device.command(line)) == expected; }, capMs);
    return answer;
}

// The chat page is open with its thread shown. The composer is there as
// soon as the page is, but sends only once the thread has loaded (an Enter
// before that leaves the words in the field), so a journey that writes
// right away waits for this first, as a person waits for the thread.
inline ::testing::AssertionResult chatShown(Device& device, int capMs = 20000) {
    if (const auto waited = step(device, QStringLiteral("wait composer-field %1").arg(capMs)); !waited) return waited;
    const QString loading = pollUntil(device, QStringLiteral("prop chat-view facade.loading"), "false", capMs);
    if (loading == QLatin1String("false")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the chat's thread is still loading (" << qPrintable(loading) << ")\n"
                                         << qPrintable(device.errors());
}

// The values of an "all" line, sorted (rows come in any tree order), once
// they are the expected ones or the cap runs out.
inline QStringList pollValues(Device& device, const QString& line, QStringList expected, int capMs = 20000) {
    expected.sort();
    QStringList values;
    pollFor(
        [&] {
            values = device.command(line).split(QLatin1Char('|'));
            values.sort();
            return values == expected;
        },
        capMs);
    return values;
}

// The name of the first visible item whose name starts with the prefix,
// once there is one ("none" when the cap ran out).
inline QString waitForPrefix(Device& device, const QString& prefix, int capMs = 20000) {
    QString found;
    pollFor([&] { return (found = device.command("find " + prefix)) != QLatin1String("none"); }, capMs);
    return found;
}

// Waits until no visible item has this name; true once it is gone.
inline bool waitGone(Device& device, const QString& name, int capMs = 20000) {
    return pollFor([&] { return device.command("wait " + name + " 50") == QLatin1String("timeout"); }, capMs);
}

inline std::string userIdOf(const QString& serviceBase, const std::string& email) {
    return Http(serviceBase).get("/_test/users/by-email?email=" + email).body.value("user_id", "");
}

// What the service stores of a user once `ready` holds (or after the cap).
inline Json storedWhen(const QString& serviceBase, const std::string& userId,
                       const std::function<bool(const Json&)>& ready, int capMs = 20000) {
    Http http(serviceBase);
    Json stored;
    pollFor([&] { return ready(stored = http.get("/_test/users/" + userId + "/stored").body); }, capMs);
    return stored;
}

// A picture of one colour saved at `path` (its type from the suffix), as a
// user's file to pick; false when it could not be written.
inline bool savePicture(const QString& path, int width, int height, QRgb colour) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path);
}

// The service on a free port and a folder per device.
class JourneyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_NE(service.port(), 0);
    }
    QString folder(const char* name) const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }

    // A new account made through the screens, then the window at this size.
    void signUp(Device& device, const QString& email, const QString& username, int width, int height) {
        ASSERT_TRUE(device.started());
        const std::optional<QString> failed = signUpThroughTheScreens(device, service.base(), email, username);
        ASSERT_FALSE(failed) << qPrintable(*failed);
        JOURNEY_STEP(device, QStringLiteral("setbounds 0 0 %1 %2").arg(width).arg(height));
    }

    QTemporaryDir dir;
    ServiceProcess service;
};

}  // namespace kavru::devtest
