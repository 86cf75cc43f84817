import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Conversations

// The desktop chat workspace: the conversations column (280 wide), the
// selected conversation's pane and, for a group with its info open, the
// info pane. Docked from 1000 logical pixels (three side by side), split
// from 760 (the info pane over the conversation's right edge), single
// below (the column alone, or the conversation alone with a back button).
Item {
    id: workspace
    objectName: "chat-workspace"
    property ConversationListFacade facade
    readonly property string layout: facade.layoutFor(width)
    readonly property bool hasRow: facade.selectedListed
    readonly property bool columnShown: layout !== "single" || !hasRow
    readonly property bool contentShown: layout !== "single" || hasRow

    Rectangle { anchors.fill: parent; color: Theme.colors.canvas }

    // A pane's view made with its facade: the views require theirs at
    // creation, so it cannot be handed over after loading.
    component PaneLoader: Loader {
        id: paneLoader
        property QtObject pane: null
        property string file
        function reload() {
            if (pane !== null && file.length > 0)
                setSource(file, { facade: pane })
            else
                source = ""
        }
        onPaneChanged: reload()
        onFileChanged: reload()
        Component.onCompleted: reload()
    }

    Item {
        id: column
        objectName: "chat-workspace-column"
        visible: workspace.columnShown
        width: workspace.layout === "single" ? workspace.width : workspace.facade.columnWidth()
        height: parent.height

        PaneHeader {
            id: columnHeader
            width: parent.width
            title: ConversationsTexts.chats
            compact: true
            scrollSource: columnList.flickable
            HeaderAction {
                objectName: "new-conversation"
                iconName: "add"
                label: ConversationsTexts.newChatOrGroup
                callback: function () {
                    Surfaces.showRowActions(columnHeader, ConversationMenus.newConversationActions(
                                                workspace, workspace.facade.flows, workspace.facade.conversationVerbs),
                                            { at: Surfaces.tapAnchor(columnHeader, Qt.point(columnHeader.width - 24, columnHeader.height)) })
                }
            }
        }
        ConversationListView {
            id: columnList
            y: columnHeader.height
            width: parent.width
            height: parent.height - y
            facade: workspace.facade
            dense: true
            selectedId: workspace.facade.selectedId
            openAction: function (id) { workspace.facade.select(id) }
        }
        Rectangle {
            visible: workspace.layout !== "single"
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.colors.border
        }
    }

    Item {
        id: content
        objectName: "chat-workspace-content"
        visible: workspace.contentShown
        x: workspace.layout === "single" ? 0 : column.width
        // Only a docked info pane takes room; in the other layouts it lies
        // over the conversation's right edge.
        width: workspace.width - x - (workspace.layout === "docked" && infoDocked.visible ? infoDocked.width : 0)
        height: parent.height

        Rectangle {
            objectName: "chat-workspace-ground"
            anchors.fill: parent
            visible: !workspace.hasRow && workspace.facade.showsPaneGround
            color: Theme.colors.surface
        }
        StyledText {
            objectName: "chat-workspace-pick"
            anchors.centerIn: parent
            visible: !workspace.hasRow && !workspace.facade.showsPaneGround
            color: Theme.colors.textMuted
            text: ConversationsTexts.pickConversation
        }

        ShownInContentPane {
            id: shown
            objectName: "chat-" + workspace.facade.selectedId
            visible: workspace.hasRow
            anchors.fill: parent
            panes: workspace.facade.contentPanes
            paneId: workspace.hasRow ? workspace.facade.selectedId : ""
            kind: "conversation"

            // Made once a conversation is selected: the workspace opens
            // without one, and the header is not shown until then.
            Loader {
                id: header
                active: workspace.hasRow
                width: parent.width
                sourceComponent: ConversationHeader {
                    verbs: workspace.facade.conversationVerbs
                    conversationId: workspace.facade.selectedId
                    conversationTitle: workspace.facade.selectedTitle
                    isGroup: workspace.facade.selectedIsGroup
                    peerId: workspace.facade.selectedPeerId
                    memberCount: workspace.facade.selectedMemberCount
                    dense: true
                    infoOpen: workspace.facade.showsInfoPane
                    groupInfoAction: function () { workspace.facade.toggleInfo() }
                    leading: workspace.layout === "single" ? workspaceBack : null
                }
            }
            PaneLoader {
                objectName: "chat-workspace-chat"
                y: header.height
                width: parent.width
                height: parent.height - y
                pane: workspace.facade.chatPane
                file: workspace.facade.chatPaneFile
            }
        }
        Component {
            id: workspaceBack
            KButton {
                objectName: "chat-workspace-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ConversationsTexts.chats
                onClicked: workspace.facade.clearSelection()
            }
        }
    }

    // The info pane: docked beside the conversation, or over its right edge.
    Item {
        id: infoDocked
        objectName: "group-info-" + workspace.facade.selectedId
        visible: workspace.facade.showsInfoPane && workspace.contentShown
        width: 240
        height: parent.height
        anchors.right: parent.right
        z: workspace.layout === "docked" ? 0 : 2

        ContextPane {
            anchors.fill: parent
            docked: workspace.layout === "docked"
            closeAction: function () { workspace.facade.closeInfo() }
            PaneLoader {
                anchors.fill: parent
                pane: workspace.facade.infoPane
                file: workspace.facade.infoPaneFile
            }
        }
    }
}
