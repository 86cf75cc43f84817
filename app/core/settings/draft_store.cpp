#include "core/settings/draft_store.h"

namespace kavru {

bool DraftSlot::isOpen() const {
    return store_->clears_ == clears_ && store_->forgetsOf(key_) == forgets_;
}

std::optional<Draft> DraftSlot::draft() const {
    if (!isOpen()) return std::nullopt;
    const auto it = store_->drafts_.find(key_);
    if (it == store_->drafts_.end()) return std::nullopt;
    return it->second;
}

void DraftSlot::keep(const Draft& draft) const {
    if (!isOpen()) return;
    if (draft.keepsAlive())
        store_->drafts_.insert_or_assign(key_, draft);
    else
        store_->drafts_.erase(key_);
}

DraftSlot DraftStore::open(const QString& key) {
    return DraftSlot(*this, key, clears_, forgetsOf(key));
}

void DraftStore::forget(const QString& key) {
    drafts_.erase(key);
    ++forgets_[key];
}

void DraftStore::clear() {
    drafts_.clear();
    forgets_.clear();
    ++clears_;
}

int64_t DraftStore::forgetsOf(const QString& key) const {
    const auto it = forgets_.find(key);
    return it == forgets_.end() ? 0 : it->second;
}

}  // namespace kavru
