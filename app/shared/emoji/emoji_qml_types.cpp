#include "shared/emoji/emoji_qml_types.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "shared/emoji/emoji_grid.h"
#include "shared/emoji/emoji_picker_screen.h"
#include "shared/design/engine_services.h"

#include <QJSEngine>
#include <QVariantMap>

namespace kavru::emoji {

QObject* EmojiServices::makePicker(QObject* owner) {
    auto* facade = new EmojiPickerFacade(std::make_unique<EmojiPickerCubit>(store_, prefs_), owner);
    QJSEngine::setObjectOwnership(facade, QJSEngine::CppOwnership);
    return facade;
}

QString EmojiServices::nameOf(const QString& emoji, const QString& language) const {
    const auto& catalogue = store_.loaded();
    const EmojiEntry* entry = catalogue ? catalogue->entryFor(emoji) : nullptr;
    return entry ? entry->nameIn(language) : emoji;
}

double EmojiServices::pickerHeight(bool compact, double windowHeight, double keyboardInset) const {
    return grid::pickerHeight(compact, windowHeight, keyboardInset);
}

void EmojiSource::classBegin() {
    useServices(&EngineServices::of<EmojiServices>(this));
}

EmojiPickerFacade* EmojiSource::makePicker(QObject* owner) {
    return services_ ? qobject_cast<EmojiPickerFacade*>(services_->makePicker(owner)) : nullptr;
}

QString EmojiSource::nameOf(const QString& emoji, const QString& language) const {
    return services_ ? services_->nameOf(emoji, language) : emoji;
}

QVariantList talliesForQml(const Tallies& tallies) {
    QVariantList out;
    for (const Tally& tally : tallies) {
        out.append(QVariantMap{{QStringLiteral("emoji"), tally.emoji},
                               {QStringLiteral("count"), countOf(tally)},
                               {QStringLiteral("userIds"), tally.reactorIds}});
    }
    return out;
}

void ReactionChipsModel::setChoice(QObject* choice) {
    auto* handle = qobject_cast<ReactionChoiceHandle*>(choice);
    if (handle == handle_) return;
    handle_ = handle;
    if (handle_ && reads_.setChoice(handle_->choice(), hovered_)) startRead(false);
    emit choiceChanged();
    emit chipsChanged();
}

void ReactionChipsModel::setNameOf(const QJSValue& nameOf) {
    nameOf_ = nameOf;
    emit chipsChanged();
}

void ReactionChipsModel::setLanguage(const QString& language) {
    if (language == language_) return;
    language_ = language;
    emit chipsChanged();
}

QString ReactionChipsModel::nameFor(const QString& id) const {
    if (!nameOf_.isCallable()) return id;
    QJSValue callable = nameOf_;
    const QJSValue name = callable.call({QJSValue(id)});
    return name.isString() ? name.toString() : id;
}

QVariantList ReactionChipsModel::chips() const {
    QVariantList out;
    if (!handle_) return out;
    const ReactionChoice& choice = handle_->choice();
    const auto names = [this](const QString& id) { return nameFor(id); };
    for (const Tally& tally : choice.tallies()) {
        const Tally* source = nullptr;
        if (const auto& loaded = reads_.loaded()) {
            const auto it =
                std::find_if(loaded->begin(), loaded->end(), [&](const Tally& t) { return t.emoji == tally.emoji; });
            if (it != loaded->end()) source = &*it;
        }
        out.append(QVariantMap{
            {QStringLiteral("emoji"), tally.emoji},
            {QStringLiteral("count"), countOf(tally)},
            {QStringLiteral("mine"), choice.isMine(tally.emoji)},
            {QStringLiteral("names"), reactionNames(tally, source, choice.selfUserId(), names, language_)},
            {QStringLiteral("summary"), reactionSummary(tally, language_)},
        });
    }
    return out;
}

bool ReactionChipsModel::watchesPointer() const {
    return handle_ && reads_.needsRead();
}

void ReactionChipsModel::toggle(const QString& emoji) {
    if (handle_) handle_->toggle(emoji);
}

void ReactionChipsModel::setHovered(bool hovered) {
    hovered_ = hovered;
    if (hovered_ && reads_.needsRead() && !reads_.loaded()) startRead(false);
}

void ReactionChipsModel::requestReactors() {
    startRead(true);
}

void ReactionChipsModel::startRead(bool announce) {
    spawn(readAndStore(announce), "reactors of a message");
}

QCoro::Task<> ReactionChipsModel::readAndStore(bool announce) {
    const LifetimeGuard guard = lifetime_.guard();
    auto reading = reads_.read();
    const Tallies answer = co_await guarded(guard, std::move(reading));
    emit chipsChanged();
    if (announce) emit reactorsReady(talliesForQml(answer));
}

}  // namespace kavru::emoji
