pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Account
import Kavru.Conversations

// The verbs of conversations as menus and sheets show them, and the flows
// they start: which verbs a conversation has is decided by
// ConversationVerbs; this turns them into rows and runs them.
QtObject {
    // The verbs of one conversation. options: fromConversation (bool),
    // onGroupInfo (a function run in place of opening the group info page).
    function conversationActions(context, conversationId, isGroup, peerId, options) {
        const keys = ConversationVerbs.actionKeys(isGroup, peerId)
        const onGroupInfo = options && typeof options.onGroupInfo === "function" ? options.onGroupInfo : null
        const fromConversation = !!(options && options.fromConversation)
        const verbs = []
        for (const key of keys) {
            if (key === "row-group-info") {
                verbs.push({ label: ConversationsTexts.groupInfo, icon: "info", key: key,
                             action: () => onGroupInfo ? onGroupInfo() : ConversationVerbs.openGroupInfo(conversationId) })
            } else if (key === "row-view-profile") {
                verbs.push({ label: ConversationsTexts.viewProfile, icon: "person", key: key,
                             action: () => ConversationVerbs.openProfile(peerId, fromConversation) })
            } else if (key === "row-call") {
                verbs.push({ label: ConversationsTexts.call, icon: "call", key: key,
                             action: () => placeCall(context, conversationId, false) })
            } else if (key === "row-block") {
                const verb = Blocking.rowAction(context, ConversationVerbs.blockLabel(peerId), peerId,
                                                ConversationVerbs.blockHandle(peerId))
                if (verb) verbs.push(verb)
            }
        }
        return verbs
    }

    // "New chat" and "New group". flows: the list facade's start-chat flows.
    function newConversationActions(context, flows) {
        return [
            { label: ConversationsTexts.newChat, icon: "chat_bubble", key: "new-chat",
              action: () => startChat(context, flows) },
            { label: ConversationsTexts.newGroup, icon: "group_add", key: "new-group",
              action: () => ConversationVerbs.openCreateGroup() }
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
    function placeCall(context, conversationId, video) {
        if (context && typeof context.forceActiveFocus === "function") context.forceActiveFocus()
        ConversationVerbs.placeCall(context, conversationId, video, (text) => {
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
