#pragma once

// The shell's texts in both languages, as views read them ("ShellTexts").

#include "shared/theme/text_map.h"

#include <array>

namespace kavru::shell {

inline constexpr std::array kShellTexts{
    NamedText{"suspendedTitle", {"Your account is suspended", "Hesabın askıya alındı"}},
    NamedText{"suspendedBody",
              {"Kavru has stopped this account. Nothing on it has been deleted, and it works again on this device "
               "once the suspension is lifted.",
               "Kavru bu hesabı durdurdu. Hesaptaki hiçbir şey silinmedi; askı kaldırıldığında bu cihazda yeniden "
               "çalışır."}},
    NamedText{"suspendedReason", {"Reason", "Neden"}},
    NamedText{"signOut", {"Sign out", "Çıkış yap"}},
    NamedText{"signingOut", {"Signing out…", "Çıkış yapılıyor…"}},
};

}  // namespace kavru::shell
