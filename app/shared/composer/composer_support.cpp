#include "shared/composer/composer_support.h"

#include "shared/composer/composer_keys.h"
#include "shared/composer/message_actions.h"
#include "shared/composer/thread_helpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantList>

namespace kavru {
namespace {

const char* verbName(MessageVerb verb) {
    switch (verb) {
    case MessageVerb::reply:
        return "reply";
    case MessageVerb::copyText:
        return "copyText";
    case MessageVerb::edit:
        return "edit";
    case MessageVerb::forward:
        return "forward";
    case MessageVerb::retry:
        return "retry";
    case MessageVerb::report:
        return "report";
    case MessageVerb::cancelUpload:
        return "cancelUpload";
    case MessageVerb::remove:
        return "remove";
    case MessageVerb::react:
        return "react";
    case MessageVerb::copySelection:
        return "copySelection";
    }
    return "";
}

QVariantMap describe(MessageVerb verb, const QString& language) {
    const auto& info = messageVerbInfo(verb);
    return {
        {QStringLiteral("verb"), QString::fromLatin1(verbName(verb))},
        {QStringLiteral("key"), QString::fromLatin1(info.key)},
        {QStringLiteral("icon"), QString::fromLatin1(info.icon)},
        {QStringLiteral("label"), info.label.pick(language)},
        {QStringLiteral("destructive"), info.destructive},
    };
}

QVariantList describeAll(const std::vector<MessageVerb>& verbs, const QString& language) {
    QVariantList out;
    for (const auto verb : verbs) out.push_back(describe(verb, language));
    return out;
}

}  // namespace

QVariantMap ComposerSupport::messageActions(const QVariantMap& offered, const QString& language) const {
    auto given = [&](const char* name) { return offered.value(QString::fromLatin1(name)).toBool(); };
    OfferedVerbs verbs;
    verbs.reply = given("reply");
    if (given("copyText")) verbs.copyText = QString();
    verbs.edit = given("edit");
    verbs.forward = given("forward");
    verbs.retry = given("retry");
    verbs.report = given("report");
    verbs.cancelUpload = given("cancelUpload");
    verbs.remove = given("remove");
    verbs.react = given("react");
    const auto actions = MessageActions::of(verbs);
    return {
        {QStringLiteral("menu"), describeAll(actions.menu, language)},
        {QStringLiteral("glyphs"), describeAll(actions.glyphs, language)},
    };
}

QVariantMap ComposerSupport::selectionCopyVerb(const QString& language) const {
    return describe(MessageVerb::copySelection, language);
}

void ComposerSupport::copyText(const QString& text) const {
    QGuiApplication::clipboard()->setText(text);
}

QString ComposerSupport::messageTime(const QDateTime& time, bool use24HourClock, const QString& language,
                                     const QString& mark) const {
    return messageTimeText(time.isValid() ? std::optional<QDateTime>(time) : std::nullopt, use24HourClock, language,
                           mark);
}

QString ComposerSupport::composerKey(int key, int modifiers, bool autoRepeat, bool composing, bool enterSends,
                                     bool canEscape, bool canArrowUp, bool fieldEmpty) const {
    switch (
        kavru::composerKey({key, modifiers, autoRepeat, composing, enterSends, canEscape, canArrowUp, fieldEmpty})) {
    case ComposerKey::send:
        return QStringLiteral("send");
    case ComposerKey::swallow:
        return QStringLiteral("swallow");
    case ComposerKey::escape:
        return QStringLiteral("escape");
    case ComposerKey::arrowUp:
        return QStringLiteral("arrowUp");
    case ComposerKey::toField:
        break;
    }
    return QStringLiteral("field");
}

}  // namespace kavru
