#pragma once

// What the account screens need of other areas, as narrow faces: where they
// navigate to, and the account's devices at the service. The composition
// root adapts the router and the device API to them; tests use fakes.

#include "core/network/account_api.h"

#include <QString>

#include <QCoroTask>

#include <any>
#include <functional>
#include <vector>

class QObject;

namespace kavru::account {

// The router as the account screens use it. `extra` is the navigation's
// in-memory argument (a text, `CreateAccountPrefill`, `ResetArgs`, …).
class AccountNavigator {
public:
    virtual ~AccountNavigator() = default;
    // Replaces the whole stack with what `location` shows.
    virtual void go(const QString& location, std::any extra = {}) = 0;
    // Puts `location` on top; the screen below stays.
    virtual void push(const QString& location, std::any extra = {}) = 0;
    // Puts `location` in place of the screen on top.
    virtual void replace(const QString& location, std::any extra = {}) = 0;
    // Closes the screen on top.
    virtual void pop() = 0;
    // Whether there is a screen under the one on top to go back to.
    virtual bool canPop() const = 0;
    // Calls `changed` after every change of the stack of screens, for as
    // long as `context` lives.
    virtual void watchStack(QObject* context, std::function<void()> changed) = 0;
};

// Where another screen sends the user to one settings category ("profile",
// "devices", ...; `route` is the category's own page): into the settings
// workspace on a wide window, its own page pushed on a compact one.
class SettingsCategoryDoor {
public:
    virtual ~SettingsCategoryDoor() = default;
    virtual void open(const QString& id, const QString& route, bool compactWindow) = 0;
};

// The signed-in account's devices at the service.
class MyDevices {
public:
    virtual ~MyDevices() = default;
    virtual QCoro::Task<DeviceListing> list() = 0;
    // Signs another device out, with no time limit.
    virtual QCoro::Task<> revoke(uint32_t deviceId) = 0;
};

// Over the service's device API.
class ServiceDevices final : public MyDevices {
public:
    explicit ServiceDevices(DeviceApi api) : api_(std::move(api)) {}
    QCoro::Task<DeviceListing> list() override { return api_.listMyDevices(); }
    QCoro::Task<> revoke(uint32_t deviceId) override { return api_.deleteDevice(deviceId); }

private:
    DeviceApi api_;
};

// The call controller as blocking uses it: a call with the person, ringing
// or running, is ended the way its state asks; any other call is left alone.
class CallsWithPeople {
public:
    virtual ~CallsWithPeople() = default;
    virtual void endCallWith(const QString& userId) = 0;
};

// Opens the legal pages outside the program (the support line is the
// design's own control).
class AccountLinks {
public:
    virtual ~AccountLinks() = default;
    virtual void openLegal(bool privacy) = 0;
};

// The stage's theme toggle: light when the theme in force is dark, dark
// otherwise.
class ThemeToggle {
public:
    virtual ~ThemeToggle() = default;
    virtual void toggleTheme() = 0;
};

// Reports another user: opens the report sheet about them. A profile made
// without it offers no reporting.
class UserReports {
public:
    virtual ~UserReports() = default;
    virtual void reportUser(bool isBot, const QString& displayName, const QString& userId, const QString& username) = 0;
};

// What the route extras carry between the account screens.
struct CreateAccountPrefill {
    QString email;
    QString username;
    QString password;
};

struct ResetArgs {
    QString email;
    int64_t expiresInSeconds = 0;
    int64_t resendAfterSeconds = 0;
};

struct DevicePickerArgs {
    QString email;
    QString password;
    int64_t limit = 0;
    std::vector<DeviceRow> devices;
};

// The route extra of the create-account screen read as its prefill: a
// prefill as it is, a text as the e-mail, anything else as nothing.
CreateAccountPrefill prefillOf(const std::any& extra);

}  // namespace kavru::account

namespace kavru {
class ThemeController;
class UrlOpener;
}  // namespace kavru

namespace kavru::account {

// Over the desktop's handlers: the legal page in the view language.
class ServiceLinks final : public AccountLinks {
public:
    ServiceLinks(UrlOpener& opener, ThemeController& theme) : opener_(opener), theme_(theme) {}
    void openLegal(bool privacy) override;

private:
    UrlOpener& opener_;
    ThemeController& theme_;
};

}  // namespace kavru::account
