#pragma once

// The selection of the desktop chat workspace: which conversation shows
// beside the conversations column and whether a group's info pane is open.
// One for the root view; it outlives layout and window-size changes.

#include "base/state/state_holder.h"
#include "features/shell/route_table.h"
#include "features/shell/shell_rules.h"
#include "platform/window/window_manager.h"
#include "shared/selection/list_backed_selection.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kavru::conversations {

struct ChatWorkspaceState {
    std::optional<QString> selectedId;
    bool infoOpen = false;
    bool operator==(const ChatWorkspaceState&) const = default;
};

// The column of conversations beside the panes.
inline constexpr double kConversationsColumnWidth = 280;

// docked from 1000 logical pixels, split from 760, single below.
inline shell::PaneLayout chatWorkspaceLayoutFor(double width) {
    return shell::paneLayoutFor(width, shell::kChatWorkspacePanes);
}

class ChatWorkspaceCubit final : public Cubit<ChatWorkspaceState> {
public:
    ChatWorkspaceCubit() : Cubit(ChatWorkspaceState{}) {}

    void select(const QString& id);
    void clear();
    void toggleInfo();
    void closeInfo();
    // The ids now listed: a selection that was listed and has gone is
    // cleared; one never listed yet (just created) stays.
    void reconcile(const QStringList& ids);

private:
    ListBackedSelection selection_;
};

// The route "/chat/:conversationId" on a window that is not compact: the
// conversation is selected in the workspace and the location becomes
// "/home", where the workspace shows it. On a compact window the route
// stays and shows the chat page.
std::optional<QString> chatRouteBounce(ChatWorkspaceCubit& workspace, const WindowManager& window,
                                       const shell::RouteParams& params);

}  // namespace kavru::conversations
