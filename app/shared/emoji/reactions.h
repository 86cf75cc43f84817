#pragma once

// What the signed-in user may do with one message's reactions, the texts
// of its chips, and the reading of who reacted where the tallies carry
// counts only. Nothing here sends: every change leaves through the
// choice's toggle callback.

#include "base/async/lifetime.h"
#include "base/async/single_flight.h"
#include "core/storage/queries.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::emoji {

using Tally = storage::ReactionTally;
using Tallies = std::vector<Tally>;

// Who reacted to one message, read from wherever its tallies live.
class ReactorSource {
public:
    virtual ~ReactorSource() = default;
    // The message's tallies with their user ids; throws when it cannot.
    virtual QCoro::Task<Tallies> reactors() = 0;
};

class ReactionChoice {
public:
    static constexpr int kMaxDistinct = 20;
    // 👍 ❤️ 😂 😮 😢 🙏
    static const QStringList& quickSet();

    using Toggle = std::function<void(const QString& emoji, bool on)>;

    ReactionChoice(Tallies tallies, QString selfUserId, Toggle onToggle, bool canReact,
                   std::shared_ptr<ReactorSource> loadReactors = nullptr);

    const Tallies& tallies() const { return tallies_; }
    const QString& selfUserId() const { return selfUserId_; }
    bool canReact() const { return canReact_; }
    const std::shared_ptr<ReactorSource>& reactorSource() const { return loadReactors_; }

    bool full() const { return static_cast<int>(tallies_.size()) >= kMaxDistinct; }
    bool more() const { return canReact_ && !full(); }
    bool offers(const QString& emoji) const;
    QStringList quick() const;
    bool any() const { return more() || !quick().isEmpty(); }
    bool isMine(const QString& emoji) const;
    // Removes one's own reaction (whatever canReact says), else adds it
    // when offered, else nothing.
    void toggle(const QString& emoji) const;

private:
    const Tally* tallyOf(const QString& emoji) const;

    Tallies tallies_;
    QString selfUserId_;
    Toggle onToggle_;
    bool canReact_;
    std::shared_ptr<ReactorSource> loadReactors_;
};

// A tally's count: its count, else the number of its user ids.
qint64 countOf(const Tally& tally);
// "👍, 2 reactions" / "👍, 1 reaction" / "👍, 2 tepki".
QString reactionSummary(const Tally& tally, const QString& language);
// The chip's hover label: the first ten reactors ("You" for oneself) and
// " and N more", from the tally when named, else from `source`; the
// summary without either.
QString reactionNames(const Tally& tally, const Tally* source, const QString& selfUserId,
                      const std::function<QString(const QString&)>& nameOf, const QString& language);

// The reactors of one chips view: one read at a time, kept while the
// tallies stay equal, dropped when they change.
class ReactorReads {
public:
    // The chips got a choice; answers whether a new read should start now
    // (the tallies changed while the pointer is over the chips).
    bool setChoice(const ReactionChoice& choice, bool hovered);
    // Whether the reactors have to be read at all.
    bool needsRead() const;
    const std::optional<Tallies>& loaded() const { return loaded_; }
    // The reactors: the tallies when they name everyone, the stored answer,
    // or a read (shared while in flight). A failed read answers the
    // tallies and is forgotten.
    QCoro::Task<Tallies> read();

private:
    QCoro::Task<Tallies> readOnce(Tallies startedFor, std::shared_ptr<ReactorSource> source);

    Tallies tallies_;
    std::shared_ptr<ReactorSource> source_;
    std::optional<Tallies> loaded_;
    SingleFlight<Tallies> reading_;
    Lifetime lifetime_;
};

}  // namespace kavru::emoji
