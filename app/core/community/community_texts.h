#pragma once

// The texts of servers and their channels, in English and Turkish.

#include "l10n/app_localizations.h"

#include <QString>

#include <cstdint>

namespace kavru::community {

inline constexpr TextPair kPermissionGrantRule{"You can't hand out a permission you don't hold yourself.",
                                               "Kendinde olmayan bir izni veremezsin."};
inline constexpr TextPair kOverrideAllow{"Allow", "İzin ver"};
inline constexpr TextPair kOverrideDeny{"Deny", "Engelle"};
inline constexpr TextPair kOverrideInherit{"Inherit", "Devral"};

inline constexpr CountedTextPair kMembersPeople{{"1 person", "%1 people"}, {nullptr, "%1 kişi"}};
inline constexpr CountedTextPair kMembersBots{{"1 bot", "%1 bots"}, {nullptr, "%1 bot"}};
inline constexpr CountedTextPair kBulkBanTitle{{"Ban 1 member?", "Ban %1 members?"},
                                               {"1 üye yasaklansın mı?", "%1 üye yasaklansın mı?"}};
inline constexpr CountedTextPair kBulkKickTitle{{"Kick 1 member?", "Kick %1 members?"},
                                                {"1 üye atılsın mı?", "%1 üye atılsın mı?"}};

// The member page's counts: "12 people · 2 bots".
inline QString membersPageCounts(const AppLocalizations& texts, std::int64_t people, std::int64_t bots) {
    return kMembersPeople.pick(texts, people) + QStringLiteral(" · ") + kMembersBots.pick(texts, bots);
}

}  // namespace kavru::community
