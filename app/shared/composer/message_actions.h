#pragma once

// The verbs one message offers, as the full menu lists them and as the hover
// bar shows at most two of them. The surfaces say which verbs a message
// offers; a verb not offered is absent.

#include "l10n/app_localizations.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavru {

enum class MessageVerb { reply, copyText, edit, forward, retry, report, cancelUpload, remove, react, copySelection };

struct MessageVerbInfo {
    MessageVerb verb;
    const char* key;   // the view identifier
    const char* icon;  // the glyph's icon name
    TextPair label;
    bool destructive;
};

// The identifier, icon, label and colour of a verb.
const MessageVerbInfo& messageVerbInfo(MessageVerb verb);

// What a message offers; the copy text is the whole text of the message.
struct OfferedVerbs {
    bool reply = false;
    std::optional<QString> copyText;
    bool edit = false;
    bool forward = false;
    bool retry = false;
    bool report = false;
    bool cancelUpload = false;
    bool remove = false;
    // Whether the user can react with something (a reaction choice with any).
    bool react = false;
};

struct MessageActions {
    // The full menu, in menu order.
    std::vector<MessageVerb> menu;
    // The hover bar's glyphs: at most two.
    std::vector<MessageVerb> glyphs;
    bool reactions = false;
    std::optional<QString> copyText;

    bool empty() const { return menu.empty() && glyphs.empty() && !reactions; }

    static MessageActions of(const OfferedVerbs& offered);
};

// The first two of the actions that are not destructive, in order.
std::vector<MessageVerb> hoverVerbsOf(const std::vector<MessageVerb>& verbs);

// The menu with the selection's "Copy" first when the selection touches the
// message.
std::vector<MessageVerb> withSelectionCopy(std::vector<MessageVerb> menu, bool selectionTouches);

}  // namespace kavru
