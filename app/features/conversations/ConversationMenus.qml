pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Account
import Kavru.Conversations

// The verbs of conversations as menus and sheets show them, and the flows
// they start: which verbs a conversation has is decided by the screen's
// ConversationVerbs (`verbs`); this turns them into rows and runs them.
QtObject {
    // The verbs of one conversation. options: fromConversation (bool),
    // onGroupInfo (a function run in place of opening the group info page).
    function conversationActions(context, verbs, conversationId, isGroup, peerId, options) {
        const keys = verbs.actionKeys(isGroup, peerId)
        const onGroupInfo = options && typeof options.onGroupInfo === "function" ? options.onGroupInfo : null
        const fromConversation = !!(options && options.fromConversation)
        const rows = []
        for (const key of keys) {
            if (key === "row-group-info") {
                rows.push({ label: ConversationsTexts.groupInfo, icon: "info", key: key,
                            action: () => onGroupInfo ? onGroupInfo() : verbs.openGroupInfo(conversationId) })
            } else if (key === "row-view-profile") {
                rows.push({ label: ConversationsTexts.viewProfile, icon: "person", key: key,
                            action: () => verbs.openProfile(peerId, fromConversation) })
            } else if (key === "row-call") {
                rows.push({ label: ConversationsTexts.call, icon: "call", key: key,
                            action: () => placeCall(context, verbs, conversationId, false) })
            } else if (key === "row-block") {
                const verb = Blocking.rowAction(context, verbs.blockLabel(peerId), peerId, verbs.blockHandle(peerId))
                if (verb) rows.push(verb)
            }
        }
        return rows
    }

    // "New chat" and "New group". flows: the list facade's start-chat flows;
    // verbs: its conversation verbs.
    function newConversationActions(context, flows, verbs) {
        return [
            { label: ConversationsTexts.newChat, icon: "chat_bubble", key: "new-chat",
              action: () => startChat(context, flows) },
            { label: ConversationsTexts.newGroup, icon: "group_add", key: "new-group",
              action: () => verbs.openCreateGroup() }
        ]
    }

    // A page on a compact window; a dialog otherwise, then the new-chat step.
    function startChat(context, flows) {
        if (!context || Surfaces.isCompactAt(context)) {
            flows.pushStartChat()
            return
        }
        const form = flows.startChatForm()
        dialogs()
        Surfaces.showAdaptiveSheet(context, startChatDialog, { maxWidth: 420, properties: { facade: form } },
                                   (userId) => {
            if (typeof userId === "string" && userId.length > 0 && context) showNewChat(context, flows, userId)
        })
    }

    // Gets or creates the conversation with a user, then opens it.
    function showNewChat(context, flows, userId) {
        if (!context || Surfaces.isCompactAt(context)) {
            flows.pushNewChat(userId)
            return
        }
        const form = flows.newChatForm(userId)
        dialogs()
        Surfaces.showAdaptiveSheet(context, newChatDialog, { maxWidth: 420, properties: { facade: form } },
                                   (result) => {
            if (!result || !context) return
            if (result.conversationId) flows.openCreated(result.conversationId)
            else if (result.failure) Surfaces.showToast(context, result.failure, true)
        })
    }

    // Takes the focus from the composer, then places the call; a refusal
    // is a failure toast while the view is there.
    function placeCall(context, verbs, conversationId, video) {
        if (context && typeof context.forceActiveFocus === "function") context.forceActiveFocus()
        verbs.placeCall(context, conversationId, video, (text) => {
            if (text && context) Surfaces.showToast(context, text, true)
        })
    }

    // Made when first needed: the forms import this module themselves.
    property Component startChatDialog: null
    property Component newChatDialog: null
    function dialogs() {
        if (!startChatDialog) startChatDialog = Qt.createComponent("qrc:/qt/qml/Kavru/Conversations/StartChatDialog.qml")
        if (!newChatDialog) newChatDialog = Qt.createComponent("qrc:/qt/qml/Kavru/Conversations/NewChatDialog.qml")
    }
}
