#include "shared/composer/composer_support.h"

#include "shared/composer/composer_keys.h"
#include "shared/composer/message_actions.h"
#include "shared/composer/thread_helpers.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJSValue>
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

QString choosePlaceholder(const QString& hint, const QStringList& shorterHints,
                          const std::function<qreal(const QString&)>& widthOf, qreal available) {
    if (shorterHints.isEmpty()) return hint;
    if (widthOf(hint) <= available) return hint;
    for (const QString& shorter : shorterHints) {
        if (widthOf(shorter) <= available) return shorter;
    }
    return shorterHints.back();
}

QString ComposerSupport::placeholder(const QString& hint, const QStringList& shorterHints, const QFont& font,
                                     qreal available) const {
    const QFontMetricsF metrics(font);
    return choosePlaceholder(
        hint, shorterHints, [&](const QString& text) { return metrics.horizontalAdvance(text); }, available);
}

namespace {

// Whether a verb is given in what a message offers: a handler (a function),
// true, or (for the copy text) a text, even an empty one.
bool isGiven(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return false;
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        const auto js = value.value<QJSValue>();
        return js.isCallable() || js.isString() || (js.isBool() && js.toBool());
    }
    if (value.metaType() == QMetaType::fromType<QString>()) return true;
    if (value.metaType() == QMetaType::fromType<bool>()) return value.toBool();
    return false;
}

}  // namespace

QVariantMap ComposerSupport::messageActions(const QVariantMap& offered, const QString& language) const {
    auto given = [&](const char* name) { return isGiven(offered.value(QString::fromLatin1(name))); };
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
        {QStringLiteral("reactions"), actions.reactions},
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
    case ComposerKey::focusNext:
        return QStringLiteral("focusNext");
    case ComposerKey::focusPrevious:
        return QStringLiteral("focusPrevious");
    case ComposerKey::toField:
        break;
    }
    return QStringLiteral("field");
}

}  // namespace kavru
