#pragma once

// A failure kept by a state holder as a function of the language, so that a
// shown failure follows the current language. Two failures are equal only
// when they are the same one: each failure is shown once, however it reads.

#include "core/network/refusal_texts.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace kavru::community {

class FailureText {
public:
    using Words = std::function<QString(const AppLocalizations&)>;

    explicit FailureText(Words words) : words_(std::make_shared<const Words>(std::move(words))) {}

    // The service's failure line of `error`.
    static FailureText of(std::exception_ptr error) {
        return FailureText([error](const AppLocalizations& t) { return apiFailureLine(t, error); });
    }
    static FailureText of(const TextPair& text) {
        return FailureText([text](const AppLocalizations& t) { return text.pick(t); });
    }

    QString operator()(const AppLocalizations& texts) const { return (*words_)(texts); }
    bool operator==(const FailureText& other) const { return words_ == other.words_; }

private:
    std::shared_ptr<const Words> words_;
};

}  // namespace kavru::community
