#include "features/forwarding/feedback_form.h"

#include "base/async/spawn.h"
#include "core/network/refusal_texts.h"
#include "features/forwarding/forwarding_texts.h"
#include "shared/theme/theme_controller.h"

#include <QSysInfo>

namespace kavru::forwarding {

namespace {

const char* wireOf(FeedbackType type) {
    switch (type) {
    case FeedbackType::bug:
        return "bug";
    case FeedbackType::idea:
        return "idea";
    case FeedbackType::other:
        return "other";
    }
    return "other";
}

// The system's name as its users know it.
QString thisSystemName() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#else
    return QSysInfo::prettyProductName();
#endif
}

}  // namespace

FeedbackFormFacade::FeedbackFormFacade(FeedbackSending& api, ThemeController& theme, QObject* parent)
    : QObject(parent), api_(api), theme_(theme) {
    connect(&theme_, &ThemeController::languageChanged, this, &FeedbackFormFacade::changed);
}

FeedbackFormFacade::~FeedbackFormFacade() = default;

QString FeedbackFormFacade::type() const {
    return QString::fromLatin1(wireOf(type_));
}

void FeedbackFormFacade::setType(const QString& wireName) {
    if (sending_) return;
    for (FeedbackType type : {FeedbackType::bug, FeedbackType::idea, FeedbackType::other}) {
        if (wireName != QLatin1String(wireOf(type)) || type == type_) continue;
        type_ = type;
        emit changed();
    }
}

void FeedbackFormFacade::setWords(const QString& text) {
    if (sending_) return;
    const QString capped = text.left(kFeedbackWordsLimit);
    if (capped == words_) return;
    words_ = capped;
    emit changed();
}

QString FeedbackFormFacade::hint() const {
    switch (type_) {
    case FeedbackType::bug:
        return texts::kBugHint.pick(theme_.language());
    case FeedbackType::idea:
        return texts::kIdeaHint.pick(theme_.language());
    case FeedbackType::other:
        return texts::kOtherHint.pick(theme_.language());
    }
    return {};
}

QString FeedbackFormFacade::sentWith() const {
    return texts::kSentWith.pick(theme_.language()).arg(thisSystemName());
}

void FeedbackFormFacade::send() {
    if (!canSend()) return;
    sending_ = true;
    emit changed();
    spawn(request(lifetime_.guard(), type_, words_), "feedback");
}

QCoro::Task<> FeedbackFormFacade::request(LifetimeGuard guard, FeedbackType type, QString words) {
    std::exception_ptr error;
    try {
        auto sending = api_.send(type, std::move(words), FeedbackOrigin::thisApp());
        co_await guarded(guard, std::move(sending));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    sending_ = false;
    emit changed();
    if (error) {
        emit failed(apiFailureLine(lookupAppLocalizations(theme_.language()), error));
        co_return;
    }
    emit sent();
}

}  // namespace kavru::forwarding
