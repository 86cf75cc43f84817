#include "features/account/block_actions.h"

#include "base/async/spawn.h"
#include "base/log/log.h"
#include "core/network/refusal_texts.h"
#include "features/account/account_texts.h"
#include "shared/theme/theme_controller.h"

#include <QVariantMap>

namespace kavru::account {

BlockActions::BlockActions(Blocks& blocks, ThemeController& theme, CallsWithPeople& calls, QObject* parent)
    : QObject(parent), blocks_(blocks), calls_(calls), theme_(theme) {
    watch_ = blocks_.watch([this] {
        ++revision_;
        emit changed();
    });
    connect(&theme_, &ThemeController::languageChanged, this, &BlockActions::changed);
}

BlockActions::~BlockActions() = default;

QVariantList BlockActions::people() const {
    QVariantList out;
    for (const social::BlockedPerson& person : blocks_.people()) {
        out.push_back(QVariantMap{{QStringLiteral("userId"), person.userId},
                                  {QStringLiteral("username"), person.username.value_or(QString())},
                                  {QStringLiteral("displayName"), person.displayName.value_or(QString())}});
    }
    return out;
}

bool BlockActions::isBlocked(const QString& userId) const {
    return blocks_.isBlocked(userId);
}

QVariant BlockActions::person(const QString& userId) const {
    if (userId.isEmpty()) return {};
    for (const QVariant& person : people())
        if (person.toMap().value(QStringLiteral("userId")).toString() == userId) return person;
    return {};
}

QString BlockActions::bannerText(const QString& username) const {
    if (username.isEmpty()) return texts::kBlockedThisPerson.pick(theme_.language());
    return texts::kBlockedNamed.pick(theme_.language()).arg(username);
}

QString BlockActions::confirmTitle(const QString& label) const {
    return texts::kBlockTitle.pick(theme_.language()).arg(label);
}

void BlockActions::block(const QString& userId, const QString& username, const QJSValue& done) {
    spawn(
        run(blocks_.block(userId, username.isEmpty() ? std::nullopt : std::optional<QString>(username)), done, userId),
        "block");
}

void BlockActions::unblock(const QString& userId, const QJSValue& done) {
    spawn(run(blocks_.unblock(userId), done), "unblock");
}

void BlockActions::refresh() {
    spawn(blocks_.refresh(), "block list refresh");
}

QCoro::Task<> BlockActions::run(QCoro::Task<> request, QJSValue done, std::optional<QString> endCallWith) {
    const LifetimeGuard alive = lifetime_.guard();
    std::exception_ptr error;
    try {
        co_await std::move(request);
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive) co_return;
    if (!error && endCallWith) calls_.endCallWith(*endCallWith);
    const QString failure = error ? apiFailureLine(lookupAppLocalizations(theme_.language()), error) : QString();
    if (done.isCallable()) done.call({!error, failure});
}

}  // namespace kavru::account
