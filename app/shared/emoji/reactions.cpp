#include "shared/emoji/reactions.h"

#include "shared/emoji/emoji_texts.h"

#include <algorithm>

namespace kavru::emoji {

const QStringList& ReactionChoice::quickSet() {
    static const QStringList set{QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"),
                                 QStringLiteral("😮"), QStringLiteral("😢"),      QStringLiteral("🙏")};
    return set;
}

ReactionChoice::ReactionChoice(Tallies tallies, QString selfUserId, Toggle onToggle, bool canReact,
                               std::shared_ptr<ReactorSource> loadReactors)
    : tallies_(std::move(tallies)),
      selfUserId_(std::move(selfUserId)),
      onToggle_(std::move(onToggle)),
      canReact_(canReact),
      loadReactors_(std::move(loadReactors)) {}

const Tally* ReactionChoice::tallyOf(const QString& emoji) const {
    const auto it = std::find_if(tallies_.begin(), tallies_.end(), [&](const Tally& t) { return t.emoji == emoji; });
    return it == tallies_.end() ? nullptr : &*it;
}

bool ReactionChoice::offers(const QString& emoji) const {
    if (!canReact_) return false;
    if (!full()) return true;
    return tallyOf(emoji) != nullptr;
}

QStringList ReactionChoice::quick() const {
    QStringList out;
    for (const QString& emoji : quickSet()) {
        if (offers(emoji)) out.append(emoji);
    }
    return out;
}

bool ReactionChoice::isMine(const QString& emoji) const {
    const Tally* tally = tallyOf(emoji);
    return tally && tally->isMine(selfUserId_);
}

void ReactionChoice::toggle(const QString& emoji) const {
    if (!onToggle_) return;
    if (isMine(emoji)) {
        onToggle_(emoji, false);
    } else if (offers(emoji)) {
        onToggle_(emoji, true);
    }
}

qint64 countOf(const Tally& tally) {
    return tally.count ? *tally.count : tally.reactorIds.size();
}

QString reactionSummary(const Tally& tally, const QString& language) {
    const qint64 count = countOf(tally);
    const QString counted =
        count == 1 ? texts::kOneReaction.pick(language) : texts::kReactions.pick(language).arg(count);
    return tally.emoji + QStringLiteral(", ") + counted;
}

QString reactionNames(const Tally& tally, const Tally* source, const QString& selfUserId,
                      const std::function<QString(const QString&)>& nameOf, const QString& language) {
    const Tally* from = tally.named() ? &tally : source;
    if (!from) return reactionSummary(tally, language);
    QStringList names;
    for (qsizetype i = 0; i < std::min<qsizetype>(10, from->reactorIds.size()); ++i) {
        const QString& id = from->reactorIds[i];
        names.append(id == selfUserId ? texts::kYou.pick(language) : (nameOf ? nameOf(id) : id));
    }
    QString text = names.join(QStringLiteral(", "));
    const qint64 count = countOf(*from);
    if (count > 10) text += texts::kAndMore.pick(language).arg(count - 10);
    return text;
}

bool ReactorReads::setChoice(const ReactionChoice& choice, bool hovered) {
    source_ = choice.reactorSource();
    if (choice.tallies() == tallies_) return false;
    tallies_ = choice.tallies();
    loaded_.reset();
    // A read in flight belongs to the old tallies: later readers start anew.
    reading_ = SingleFlight<Tallies>();
    return hovered && needsRead();
}

bool ReactorReads::needsRead() const {
    if (!source_) return false;
    return std::any_of(tallies_.begin(), tallies_.end(), [](const Tally& t) { return !t.named(); });
}

QCoro::Task<Tallies> ReactorReads::read() {
    // Copies: `co_return` of a member would move it out.
    if (!needsRead()) {
        const Tallies named = tallies_;
        co_return named;
    }
    if (loaded_) {
        const Tallies kept = *loaded_;
        co_return kept;
    }
    Tallies startedFor = tallies_;
    auto op = [this, startedFor, source = source_]() { return readOnce(startedFor, source); };
    auto pending = reading_.run(op);
    Tallies answer;
    try {
        answer = co_await std::move(pending);
    } catch (const std::exception&) {
        // Forgotten: the next hover reads again; meanwhile the tallies.
        co_return startedFor;
    }
    co_return answer;
}

QCoro::Task<Tallies> ReactorReads::readOnce(Tallies startedFor, std::shared_ptr<ReactorSource> source) {
    const LifetimeGuard guard = lifetime_.guard();
    auto reading = source->reactors();
    Tallies answer = co_await std::move(reading);
    // Stored only for the tallies it was started for.
    if (guard.alive() && tallies_ == startedFor) loaded_ = answer;
    co_return answer;
}

}  // namespace kavru::emoji
