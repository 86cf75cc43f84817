#include "features/account/account_rules.h"

#include "core/network/refusal_texts.h"
#include "core/text/time_formats.h"
#include "core/text/turkish_case.h"
#include "features/account/account_texts.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <chrono>

namespace kavru::account {

namespace {

QString pick(const TextPair& text, QStringView language) {
    return text.pick(language);
}

int64_t retryAfter(const Refusal& refusal) {
    return detailInt(refusal.details, "retry_after_seconds").value_or(0);
}

WaitLine waitOf(const Refusal& refusal, const TextPair& line, QStringView language) {
    return WaitLine::of(retryAfter(refusal), pick(line, language));
}

// The refusal's code when there is one.
bool coded(const std::optional<Refusal>& refusal) {
    return refusal && refusal->code.has_value();
}

bool codeIn(const Refusal& refusal, std::initializer_list<const char*> codes) {
    return std::any_of(codes.begin(), codes.end(), [&](const char* code) { return refusal.is(code); });
}

// Puts `value` in place of "%1" without reading placeholders inside it.
QString withValue(const QString& text, const QString& value) {
    QString out = text;
    const qsizetype at = out.indexOf(QLatin1String("%1"));
    if (at >= 0) out.replace(at, 2, value);
    return out;
}

}  // namespace

std::optional<int64_t> detailInt(const Json& details, const char* key) {
    const std::optional<long long> value = detailCount(details, key);
    if (!value) return std::nullopt;
    return static_cast<int64_t>(*value);
}

QString formatWait(int64_t seconds) {
    return formatDuration(std::chrono::seconds(seconds));
}

WaitLine WaitLine::of(int64_t seconds, const QString& line) {
    const qsizetype at = line.indexOf(QLatin1String("%1"));
    if (at < 0) return WaitLine{seconds, line, {}};
    return WaitLine{seconds, line.left(at), line.mid(at + 2)};
}

QString waitText(const WaitLine& wait, int64_t remaining) {
    return wait.before + formatWait(remaining) + wait.after;
}

SignInPlaces signInPlaces(const std::optional<Refusal>& refusal, QStringView language) {
    SignInPlaces out;
    if (!coded(refusal)) return out;
    const Refusal& r = *refusal;
    if (r.is("ACCOUNT_NOT_FOUND")) {
        out.emailError = pick(texts::kAccountNotFound, language);
        out.offerCreate = true;
    } else if (r.is("INVALID_PASSWORD")) {
        out.passwordError = pick(texts::kInvalidPassword, language);
    } else if (r.is("LOGIN_BLOCKED") || r.is("RATE_LIMITED")) {
        out.wait = waitOf(r, texts::kSignInWait, language);
    } else if (r.is("ACCOUNT_SUSPENDED")) {
        out.suspended = true;
        const auto reason = r.details.is_object() ? r.details.find("reason") : r.details.end();
        if (reason != r.details.end() && reason->is_string()) {
            const QString text = QString::fromStdString(reason->get<std::string>()).trimmed();
            if (!text.isEmpty()) out.suspendedBody = pick(texts::kSuspendedReason, language) + text;
        }
    } else if (!r.is("DEVICE_LIMIT_REACHED")) {
        out.generalLine = true;
    }
    return out;
}

std::optional<ArrivalNote> arrivalNote(const std::optional<QString>& reason, QStringView language) {
    if (reason == QStringLiteral("SESSION_EXPIRED"))
        return ArrivalNote{pick(texts::kExpiredTitle, language), pick(texts::kExpiredBody, language), false};
    if (reason == QStringLiteral("DEVICE_REVOKED"))
        return ArrivalNote{pick(texts::kRevokedTitle, language), pick(texts::kRevokedBody, language), true};
    return std::nullopt;
}

CodeLine checkEmailLine(const std::optional<Refusal>& refusal, QStringView language) {
    CodeLine out;
    if (!coded(refusal)) return out;
    const Refusal& r = *refusal;
    if (r.is("VERIFY_CODE_WRONG")) {
        out.kind = CodeLine::Kind::wrong;
        const std::optional<int64_t> left = detailInt(r.details, "attempts_remaining");
        out.text = left ? texts::kVerifyTriesLeft.pick(language, *left) : pick(texts::kCodeWrong, language);
    } else if (r.is("VERIFY_CODE_EXPIRED")) {
        out.kind = CodeLine::Kind::expired;
        out.text = pick(texts::kCodeExpired, language);
    } else if (r.is("SIGNUP_BLOCKED")) {
        out.kind = CodeLine::Kind::blocked;
        out.wait = waitOf(r, texts::kSignupBlockedWait, language);
    }
    return out;
}

QString signupGoneText(const std::optional<Refusal>& refusal, QStringView language) {
    if (refusal && refusal->is("SIGNUP_NOT_FOUND")) return pick(texts::kSignupNotFound, language);
    return pick(texts::kSignupDestroyed, language);
}

bool usernameAllowed(const QString& name) {
    static const QRegularExpression rule(QStringLiteral("^[a-z0-9_]{3,20}$"));
    return rule.match(name).hasMatch();
}

QString lowercaseNoSpace(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.toLower())
        if (!c.isSpace()) out.append(c);
    return out;
}

bool passwordLongEnough(const QString& password) {
    return password.size() >= 8;
}

bool createAccountChecksPass(const CreateAccountInput& input) {
    return !input.email.trimmed().isEmpty() && usernameAllowed(input.username) && passwordLongEnough(input.password);
}

QString serverFieldText(const Json& details, const char* key) {
    if (!details.is_object()) return {};
    const auto fields = details.find("fields");
    if (fields == details.end() || !fields->is_object()) return {};
    const auto value = fields->find(key);
    if (value == fields->end() || value->is_null()) return {};
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

CreateAccountPlaces createAccountPlaces(const std::optional<Refusal>& refusal, const CreateAccountInput& input,
                                        QStringView language) {
    CreateAccountPlaces out;
    const Json details = refusal ? refusal->details : Json::object();
    const QString serverEmail = serverFieldText(details, "email");
    const QString serverName = serverFieldText(details, "username");
    const QString serverPassword = serverFieldText(details, "password");
    const bool taken = coded(refusal) && refusal->is("EMAIL_REGISTERED");

    if (taken)
        out.emailError = pick(texts::kEmailRegistered, language);
    else if (!serverEmail.isEmpty())
        out.emailError = serverEmail;
    else if (input.showErrors && input.email.trimmed().isEmpty())
        out.emailError = pick(texts::kEnterEmail, language);
    out.offerSignIn = taken;

    if (coded(refusal) && refusal->is("USERNAME_TAKEN"))
        out.usernameError = withValue(pick(texts::kUsernameTaken, language), input.username);
    else if (!serverName.isEmpty())
        out.usernameError = serverName;
    else if (input.showErrors && !usernameAllowed(input.username))
        out.usernameError = pick(texts::kUsernameRule, language);

    if (!serverPassword.isEmpty())
        out.passwordError = serverPassword;
    else if (input.showErrors && !passwordLongEnough(input.password))
        out.passwordError = pick(texts::kAtLeast8, language);

    if (!coded(refusal)) return out;
    const Refusal& r = *refusal;
    if (r.is("USERNAME_PENDING")) {
        // Split at the remaining time first, so a name is never read as a
        // placeholder.
        const QString hint = pick(texts::kUsernamePending, language);
        const qsizetype at = hint.indexOf(QLatin1String("%2"));
        out.usernameHint = WaitLine{retryAfter(r), withValue(hint.left(at), input.username),
                                    withValue(hint.mid(at + 2), input.username)};
    } else if (r.is("REGISTER_COOLDOWN")) {
        out.wait = waitOf(r, texts::kCooldownWait, language);
    } else if (r.is("RATE_LIMITED")) {
        out.wait = waitOf(r, texts::kSignupsWait, language);
    } else if (r.is("SIGNUP_BLOCKED")) {
        out.wait = waitOf(r, texts::kSignupBlockedWait, language);
    } else if (r.is("MAIL_SEND_FAILED")) {
        out.mailNotice = true;
    } else if (!codeIn(r, {"EMAIL_REGISTERED", "USERNAME_TAKEN", "VALIDATION_FAILED"})) {
        out.generalLine = true;
    }
    return out;
}

std::vector<TextRun> linkRuns(const QString& sentence, const std::vector<QString>& phrases) {
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(phrases.size()); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const qsizetype pa = sentence.indexOf(phrases[a]);
        const qsizetype pb = sentence.indexOf(phrases[b]);
        return (pa < 0 ? sentence.size() : pa) < (pb < 0 ? sentence.size() : pb);
    });
    std::vector<TextRun> runs;
    qsizetype at = 0;
    for (const int i : order) {
        if (phrases[i].isEmpty()) continue;
        const qsizetype found = sentence.indexOf(phrases[i], at);
        if (found < 0) continue;
        if (found > at) runs.push_back(TextRun{sentence.mid(at, found - at), -1});
        runs.push_back(TextRun{phrases[i], i});
        at = found + phrases[i].size();
    }
    if (at < sentence.size()) runs.push_back(TextRun{sentence.mid(at), -1});
    return runs;
}

ForgotPlaces forgotPlaces(const std::optional<Refusal>& refusal, QStringView language) {
    ForgotPlaces out;
    if (!coded(refusal)) return out;
    const Refusal& r = *refusal;
    if (r.is("ACCOUNT_NOT_FOUND")) {
        out.emailError = pick(texts::kAccountNotFound, language);
        out.offerCreate = true;
    } else if (r.is("FORGOT_COOLDOWN")) {
        out.wait = waitOf(r, texts::kCooldownWait, language);
    } else if (r.is("RATE_LIMITED")) {
        out.wait = waitOf(r, texts::kRequestsWait, language);
    } else {
        out.generalLine = true;
    }
    return out;
}

ResetPlaces resetPlaces(const std::optional<Refusal>& refusal, QStringView language) {
    ResetPlaces out;
    if (!coded(refusal)) return out;
    const Refusal& r = *refusal;
    out.passwordError = serverFieldText(r.details, "password");
    if (r.is("RESET_CODE_WRONG")) {
        const std::optional<int64_t> left = detailInt(r.details, "attempts_remaining");
        out.codeError = left ? texts::kResetTriesLeft.pick(language, *left) : pick(texts::kCodeWrong, language);
    } else if (r.is("RESET_CODE_EXPIRED")) {
        out.codeError = pick(texts::kCodeExpired, language);
        out.offerNewCode = true;
    } else if (r.is("RESET_NOT_FOUND")) {
        out.codeError = pick(texts::kResetNotFound, language);
        out.offerNewCode = true;
    } else if (r.is("ACCOUNT_NOT_FOUND")) {
        out.codeError = pick(texts::kAccountNotFound, language);
    } else if (r.is("RATE_LIMITED")) {
        out.wait = waitOf(r, texts::kRequestsWait, language);
    } else if (!r.is("VALIDATION_FAILED") && !r.is("RESET_CODE_DESTROYED")) {
        out.generalLine = true;
    }
    return out;
}

QString codeDigits(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out.append(c);
        if (out.size() == 6) break;
    }
    return out;
}

ChangePasswordPlaces changePasswordPlaces(const std::optional<Refusal>& refusal, QStringView language) {
    ChangePasswordPlaces out;
    if (!coded(refusal)) return out;
    const Refusal& r = *refusal;
    out.newError = serverFieldText(r.details, "new_password");
    if (r.is("PASSWORD_INCORRECT")) {
        out.currentError = pick(texts::kPasswordIncorrect, language);
    } else if (r.is("RATE_LIMITED")) {
        out.wait = waitOf(r, texts::kRequestsWait, language);
    } else if (r.is("PASSWORD_BLOCKED")) {
        out.refusalLine = passwordBlockedLine(languageOf(language), detailCount(r.details, "retry_after_seconds"));
    } else if (!r.is("VALIDATION_FAILED")) {
        out.refusalLine = pick(texts::kGeneral, language);
    }
    return out;
}

QString platformLabel(const QString& platform, QStringView language) {
    static constexpr std::array<std::pair<const char*, const char*>, 6> kKnown{{
        {"android", "Android"},
        {"ios", "iOS"},
        {"windows", "Windows"},
        {"macos", "macOS"},
        {"linux", "Linux"},
        {"web", "Web"},
    }};
    for (const auto& [name, label] : kKnown)
        if (platform == QLatin1String(name)) return QString::fromLatin1(label);
    if (platform.isEmpty()) return pick(texts::kUnknownDevice, language);
    // The first character (a surrogate pair counts as one) in upper case.
    const qsizetype first = platform.at(0).isHighSurrogate() && platform.size() > 1 ? 2 : 1;
    return upperFor(platform.left(first), language) + platform.mid(first);
}

QString platformIcon(const QString& platform) {
    if (platform == QLatin1String("android") || platform == QLatin1String("ios")) return QStringLiteral("smartphone");
    if (platform == QLatin1String("windows") || platform == QLatin1String("macos") ||
        platform == QLatin1String("linux"))
        return QStringLiteral("computer");
    if (platform == QLatin1String("web")) return QStringLiteral("public");
    return QStringLiteral("devices_other");
}

QString formatAddedDate(const QDateTime& time, QStringView language, const QTimeZone& zone) {
    return shortDate(time, language, zone);
}

QString deviceSubtitle(const DeviceRow& device, QStringView language, const QTimeZone& zone) {
    const QString added = withValue(pick(texts::kAdded, language), formatAddedDate(device.createdAt, language, zone));
    if (device.label && !device.label->isEmpty()) return *device.label + QStringLiteral(" · ") + added;
    return added;
}

std::vector<DeviceRow> oldestFirst(std::vector<DeviceRow> devices) {
    std::stable_sort(devices.begin(), devices.end(),
                     [](const DeviceRow& a, const DeviceRow& b) { return a.createdAt < b.createdAt; });
    return devices;
}

std::vector<DeviceRow> listOrder(std::vector<DeviceRow> devices) {
    devices = oldestFirst(std::move(devices));
    std::stable_partition(devices.begin(), devices.end(), [](const DeviceRow& d) { return d.isCurrent; });
    return devices;
}

std::optional<std::vector<DeviceRow>> devicesOf(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<DeviceRow> out;
    for (const Json& item : value) {
        if (!item.is_object()) continue;
        try {
            out.push_back(DeviceRow::fromJson(item));
        } catch (const std::exception&) {
            // An unreadable row is left out like any other non-device item.
        }
    }
    return out;
}

QString revokeOtherBody(const QString& date, const QString& platform, QStringView language) {
    QString first;
    if (!date.trimmed().isEmpty() && !platform.trimmed().isEmpty())
        first = pick(texts::kRevokeNamed, language).arg(platform, date);
    else
        first = pick(texts::kRevokeUnnamed, language);
    return first + QStringLiteral("\n\n") + pick(texts::kRevokeAdvice, language);
}

}  // namespace kavru::account
