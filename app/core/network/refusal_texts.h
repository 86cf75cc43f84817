#pragma once

#include "core/network/api_exception.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <exception>
#include <optional>

namespace kavru {

// The language a text function answers in: Turkish for the Turkish
// localisations, English for any other.
enum class TextLanguage { english, turkish };

// "tr" or "en": the locale a text pair picks by.
QStringView localeNameOf(TextLanguage lang);

// The text shown for a refused friend request.
struct FriendRefusal {
    QString text;
};

// The text of a refusal's code; any other code, and none, give the generic line.
QString refusalLine(TextLanguage lang, const ApiException& error);
// A text for any error, or none for an error that did not come from the service.
std::optional<QString> requestFailureLine(TextLanguage lang, const std::exception_ptr& error);
// requestFailureLine, or the generic line.
QString apiFailureLine(TextLanguage lang, const std::exception_ptr& error);
// Countdown texts: seconds 1..59, minutes (rounded up) from 60, open otherwise.
QString passwordBlockedLine(TextLanguage lang, std::optional<long long> seconds);
QString inviteBlockedLine(TextLanguage lang, const ApiException& error);
FriendRefusal friendRefusalFor(TextLanguage lang, const ApiException& error);

// The language of a locale name: Turkish for a Turkish one ("tr", "tr_CY"),
// English for any other.
TextLanguage languageOf(QStringView localeName);

// The same texts for the localisations of the moment.
inline TextLanguage languageOf(const AppLocalizations& texts) {
    return languageOf(texts.localeName());
}
inline QString refusalLine(const AppLocalizations& t, const ApiException& e) {
    return refusalLine(languageOf(t), e);
}
inline std::optional<QString> requestFailureLine(const AppLocalizations& t, const std::exception_ptr& e) {
    return requestFailureLine(languageOf(t), e);
}
inline QString apiFailureLine(const AppLocalizations& t, const std::exception_ptr& e) {
    return apiFailureLine(languageOf(t), e);
}
inline QString passwordBlockedLine(const AppLocalizations& t, std::optional<long long> seconds) {
    return passwordBlockedLine(languageOf(t), seconds);
}
inline QString inviteBlockedLine(const AppLocalizations& t, const ApiException& e) {
    return inviteBlockedLine(languageOf(t), e);
}
inline FriendRefusal friendRefusalFor(const AppLocalizations& t, const ApiException& e) {
    return friendRefusalFor(languageOf(t), e);
}

// A number from an error's details cut to an integer; none when absent, not a
// number, or out of range.
std::optional<long long> detailCount(const Json& details, const char* key);

}  // namespace kavru
