#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kavru {

// Composer types of the shared widgets; the draft store keeps them without
// looking inside.
struct MentionPick;
class CommandDraft;

// What a composer had typed: text, picked mentions and the slash command
// being filled in. Immutable.
struct Draft {
    QString text;
    std::shared_ptr<const std::vector<MentionPick>> mentions;
    std::shared_ptr<const CommandDraft> command;

    bool hasCommand() const { return command != nullptr; }
    // Only text or a command keeps a draft; mentions alone do not.
    bool keepsAlive() const { return !text.isEmpty() || hasCommand(); }
};

class DraftStore;

// A composer's handle on its draft. It works while neither its key has been
// forgotten nor the store cleared since it was opened; after that it reads
// nothing and ignores keeps, for good.
class DraftSlot {
public:
    const QString& key() const { return key_; }
    bool isOpen() const;
    // The kept draft while open; nothing when none is kept or once closed.
    std::optional<Draft> draft() const;
    // Keeps the draft (or removes the kept one when it is empty) while open.
    void keep(const Draft& draft) const;

private:
    friend class DraftStore;
    DraftSlot(DraftStore& store, QString key, int64_t clears, int64_t forgets)
        : store_(&store), key_(std::move(key)), clears_(clears), forgets_(forgets) {}

    DraftStore* store_;
    QString key_;
    int64_t clears_;
    int64_t forgets_;
};

// The composers' drafts, in memory for the life of the process, one per
// conversation or channel id.
class DraftStore {
public:
    DraftSlot open(const QString& key);
    // Removes the key's draft and closes every slot opened on it so far.
    void forget(const QString& key);
    // Removes every draft and closes every slot opened so far.
    void clear();

    size_t size() const { return drafts_.size(); }

private:
    friend class DraftSlot;
    int64_t forgetsOf(const QString& key) const;

    std::map<QString, Draft> drafts_;
    std::map<QString, int64_t> forgets_;
    int64_t clears_ = 0;
};

}  // namespace kavru
