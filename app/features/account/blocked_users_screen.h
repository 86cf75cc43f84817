#pragma once

// The blocked people's page ("/settings/blocked"): the list and its
// "Unblock" over the program's block verbs.

#include "features/account/account_facade.h"
#include "features/account/block_actions.h"

namespace kavru::account {

class BlockedUsersFacade final : public AccountFacade {
    Q_OBJECT
    Q_PROPERTY(kavru::account::BlockActions* blocks READ blocks CONSTANT)

public:
    BlockedUsersFacade(BlockActions& blocks, ThemeController& theme, AccountNavigator& navigator,
                       QObject* parent = nullptr)
        : AccountFacade(theme, navigator, parent), blocks_(blocks) {}

    BlockActions* blocks() const { return &blocks_; }

private:
    BlockActions& blocks_;
};

}  // namespace kavru::account
