#include "features/conversations/chat_workspace_cubit.h"

#include "shared/design/shell_size.h"

namespace kavru::conversations {

void ChatWorkspaceCubit::select(const QString& id) {
    if (state().selectedId == id) return;
    selection_.restart();
    emitState(ChatWorkspaceState{id, state().infoOpen});
}

void ChatWorkspaceCubit::clear() {
    if (!state().selectedId) return;
    selection_.restart();
    emitState(ChatWorkspaceState{std::nullopt, state().infoOpen});
}

void ChatWorkspaceCubit::toggleInfo() {
    emitState(ChatWorkspaceState{state().selectedId, !state().infoOpen});
}

void ChatWorkspaceCubit::closeInfo() {
    if (!state().infoOpen) return;
    emitState(ChatWorkspaceState{state().selectedId, false});
}

void ChatWorkspaceCubit::reconcile(const QStringList& ids) {
    if (!state().selectedId) return;
    if (selection_.forgets(ids.contains(*state().selectedId))) clear();
}

std::optional<QString> chatRouteBounce(ChatWorkspaceCubit& workspace, const WindowManager& window,
                                       const shell::RouteParams& params) {
    const QRectF bounds = window.bounds();
    if (!desktopSurfacesOf(bounds.width(), bounds.height())) return std::nullopt;
    workspace.select(params.value(QStringLiteral("conversationId")));
    return QStringLiteral("/home");
}

}  // namespace kavru::conversations
