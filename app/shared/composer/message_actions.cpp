/*
 * Decides which verbs a message shows in its menu and on its hover bar, and holds the key, icon,
 * label and destructive flag of each verb. MessageActions::of turns the offered flags into an
 * ordered menu and then picks the glyphs from it, while hoverVerbsOf and withSelectionCopy work on
 * verb lists that a caller already has.
 */
#include "shared/composer/message_actions.h"

#include <algorithm>
#include <array>

namespace kavru {
namespace {

// Each MessageVerb needs a row here, since messageVerbInfo dereferences its search result without
// testing for a miss. Row order has no effect on the menu.
constexpr std::array kVerbs{
    MessageVerbInfo{MessageVerb::reply, "message-menu-reply", "reply", {"Reply", "Yanıtla"}, false},
    MessageVerbInfo{MessageVerb::copyText, "message-menu-copy", "content_copy", {"Copy text", "Metni kopyala"}, false},
    MessageVerbInfo{MessageVerb::edit, "message-menu-edit", "edit", {"Edit", "Düzenle"}, false},
    MessageVerbInfo{MessageVerb::forward, "message-menu-forward", "forward", {"Forward", "İlet"}, false},
    MessageVerbInfo{MessageVerb::retry, "message-menu-retry", "refresh", {"Retry", "Tekrar dene"}, false},
    MessageVerbInfo{MessageVerb::report, "message-menu-report", "flag", {"Report", "Şikâyet et"}, false},
    MessageVerbInfo{MessageVerb::cancelUpload,
                    "message-menu-cancel-upload",
                    "close",
                    {"Cancel upload", "Yüklemeyi iptal et"},
                    true},
    MessageVerbInfo{MessageVerb::remove, "message-menu-delete", "delete", {"Delete", "Sil"}, true},
    MessageVerbInfo{MessageVerb::react, "message-menu-react", "add_reaction", {"React", "Tepki ver"}, false},
    MessageVerbInfo{
        MessageVerb::copySelection, "message-menu-copy-selection", "content_copy", {"Copy", "Kopyala"}, false},
};

}  // namespace

const MessageVerbInfo& messageVerbInfo(MessageVerb verb) {
    return *std::find_if(kVerbs.begin(), kVerbs.end(), [verb](const MessageVerbInfo& v) { return v.verb == verb; });
}

MessageActions MessageActions::of(const OfferedVerbs& offered) {
    MessageActions out;
    out.copyText = offered.copyText;
    out.reactions = offered.react;
    // The order of this list is the menu order. A copy text that is present but empty still offers
    // its verb.
    const std::pair<bool, MessageVerb> menu[] = {
        {offered.reply, MessageVerb::reply},
        {offered.copyText.has_value(), MessageVerb::copyText},
        {offered.edit, MessageVerb::edit},
        {offered.forward, MessageVerb::forward},
        {offered.retry, MessageVerb::retry},
        {offered.report, MessageVerb::report},
        {offered.cancelUpload, MessageVerb::cancelUpload},
        {offered.remove, MessageVerb::remove},
    };
    for (const auto& [given, verb] : menu) {
        if (given) out.menu.push_back(verb);
    }
    // React goes only to the glyphs, never into the menu, and takes the first of the two places.
    // With react, reply and copyText offered, the glyphs are react and reply.
    if (out.reactions) out.glyphs.push_back(MessageVerb::react);
    for (const auto verb : out.menu) {
        if (out.glyphs.size() >= 2) break;
        if (verb == MessageVerb::reply || verb == MessageVerb::copyText || verb == MessageVerb::forward ||
            verb == MessageVerb::retry)
            out.glyphs.push_back(verb);
    }
    return out;
}

// Filters by the destructive flag alone, so edit and report can appear here although
// MessageActions::of keeps them off its glyphs. From remove, edit and reply it returns edit and
// reply.
std::vector<MessageVerb> hoverVerbsOf(const std::vector<MessageVerb>& verbs) {
    std::vector<MessageVerb> out;
    for (const auto verb : verbs) {
        if (out.size() >= 2) break;
        if (!messageVerbInfo(verb).destructive) out.push_back(verb);
    }
    return out;
}

std::vector<MessageVerb> withSelectionCopy(std::vector<MessageVerb> menu, bool selectionTouches) {
    if (selectionTouches) menu.insert(menu.begin(), MessageVerb::copySelection);
    return menu;
}

}  // namespace kavru
