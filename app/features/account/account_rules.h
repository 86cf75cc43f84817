#pragma once

// The account screens' rules that hold no state: how a refusal of the
// service is placed on each form, the local checks of the forms, and how a
// device is named. Every text comes in the language given ("en" or "tr").

#include "base/json/json.h"
#include "core/network/account_api.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <vector>

namespace kavru::account {

// What a form knows of a refusal: the service's code (none when no answer of
// the service came) and its details object.
struct Refusal {
    std::optional<QString> code;
    Json details = Json::object();

    bool is(const char* name) const { return code && *code == QLatin1String(name); }
};

// A number from a refusal's details cut to a whole number; none when absent
// or not a number.
std::optional<int64_t> detailInt(const Json& details, const char* key);

// A live wait in place of a button or under a field: the seconds to count
// down from and the line around the remaining time.
struct WaitLine {
    int64_t seconds = 0;
    QString before;
    QString after;

    // `line` holds "%1" where the remaining time goes.
    static WaitLine of(int64_t seconds, const QString& line);
};

// "m:ss" under an hour, "h:mm:ss" from one hour on, "0:00" for a negative
// number of seconds.
QString formatWait(int64_t seconds);

// The wait line with its remaining time in place.
QString waitText(const WaitLine& wait, int64_t remaining);

// Sign-in (the form's places for the refusal it holds).
struct SignInPlaces {
    QString emailError;
    bool offerCreate = false;
    QString passwordError;
    bool suspended = false;
    QString suspendedBody;  // empty: the note has no body
    bool generalLine = false;
    std::optional<WaitLine> wait;
};
SignInPlaces signInPlaces(const std::optional<Refusal>& refusal, QStringView language);

// The arrival note of the sign-in screen; none for other reasons.
struct ArrivalNote {
    QString title;
    QString body;
    bool warning = false;
};
std::optional<ArrivalNote> arrivalNote(const std::optional<QString>& reason, QStringView language);

// Check e-mail: the line under "Verify".
struct CodeLine {
    enum class Kind { expiry, wrong, expired, blocked } kind = Kind::expiry;
    QString text;                  // the wrong-code and expired lines
    std::optional<WaitLine> wait;  // the blocked line
};
CodeLine checkEmailLine(const std::optional<Refusal>& refusal, QStringView language);
// The destroyed view's explanation ("SIGNUP_NOT_FOUND" has its own).
QString signupGoneText(const std::optional<Refusal>& refusal, QStringView language);

// Create account.
struct CreateAccountInput {
    QString email;
    QString username;
    QString password;
    bool showErrors = false;
};
struct CreateAccountPlaces {
    bool mailNotice = false;
    QString emailError;
    bool offerSignIn = false;
    QString usernameError;
    std::optional<WaitLine> usernameHint;
    QString passwordError;
    bool generalLine = false;
    std::optional<WaitLine> wait;
};
CreateAccountPlaces createAccountPlaces(const std::optional<Refusal>& refusal, const CreateAccountInput& input,
                                        QStringView language);
// The user-name rule: ^[a-z0-9_]{3,20}$ on the whole text.
bool usernameAllowed(const QString& name);
// What the user-name field keeps of an edit: lower case, no white space.
QString lowercaseNoSpace(const QString& text);
// At least 8 UTF-16 code units.
bool passwordLongEnough(const QString& password);
bool createAccountChecksPass(const CreateAccountInput& input);
// The server's text for a field: details "fields" (an object) under `key`.
QString serverFieldText(const Json& details, const char* key);

// A sentence cut into plain runs and link runs (`link` is the index of the
// phrase, -1 for plain text).
struct TextRun {
    QString text;
    int link = -1;
};
std::vector<TextRun> linkRuns(const QString& sentence, const std::vector<QString>& phrases);

// Forgot password.
struct ForgotPlaces {
    QString emailError;
    bool offerCreate = false;
    bool generalLine = false;
    std::optional<WaitLine> wait;
};
ForgotPlaces forgotPlaces(const std::optional<Refusal>& refusal, QStringView language);

// Reset password.
struct ResetPlaces {
    QString codeError;
    bool offerNewCode = false;  // in place of the two countdown lines
    QString passwordError;
    bool generalLine = false;
    std::optional<WaitLine> wait;  // a rate-limited attempt, in place of the button
};
ResetPlaces resetPlaces(const std::optional<Refusal>& refusal, QStringView language);
// Digits only, at most 6.
QString codeDigits(const QString& text);

// Change password.
struct ChangePasswordPlaces {
    QString currentError;
    QString newError;
    QString refusalLine;
    std::optional<WaitLine> wait;  // a rate-limited attempt, in place of the button
};
ChangePasswordPlaces changePasswordPlaces(const std::optional<Refusal>& refusal, QStringView language);

// Devices.
QString platformLabel(const QString& platform, QStringView language);
// A Material icon name: phone, computer, globe or another device.
QString platformIcon(const QString& platform);
QString formatAddedDate(const QDateTime& time, QStringView language,
                        const QTimeZone& zone = QTimeZone::systemTimeZone());
QString deviceSubtitle(const DeviceRow& device, QStringView language,
                       const QTimeZone& zone = QTimeZone::systemTimeZone());
// The device list's order: the current device first, then oldest first.
std::vector<DeviceRow> listOrder(std::vector<DeviceRow> devices);
// The picker's order: oldest first.
std::vector<DeviceRow> oldestFirst(std::vector<DeviceRow> devices);
// The object items of a list read as devices (other items skipped); none
// when `value` is not a list.
std::optional<std::vector<DeviceRow>> devicesOf(const Json& value);
QString revokeOtherBody(const QString& date, const QString& platform, QStringView language);

}  // namespace kavru::account
