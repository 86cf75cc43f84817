import QtQuick
import Kavru.Design
import Kavru.Groups

// The friend picker: a search field over the rows (people looked up, the
// look-up row, then the friends), a spinner while the friends load, and the
// empty state for a query nothing matches.
FocusScope {
    id: root
    objectName: "friends-picker"
    required property FriendsPickerFacade facade
    readonly property alias searchField: search

    implicitHeight: 360

    Connections {
        target: root.facade
        function onQueryCleared() { search.text = "" }
    }

    KBusyIndicator {
        objectName: "friends-picker-loading"
        anchors.centerIn: parent
        visible: root.facade.loading
        running: visible
    }

    Column {
        id: top
        width: parent.width
        visible: !root.facade.loading
        spacing: 4
        KTextField {
            id: search
            objectName: "friends-picker-search"
            width: parent.width
            focus: true
            placeholderText: GroupsTexts.pickerSearch
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            error: root.facade.errorLine.length > 0
            leftPadding: 36
            onTextEdited: root.facade.setQuery(text)
            KIcon {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 18
                color: Theme.colors.textMuted
            }
        }
        StyledText {
            objectName: "friends-picker-error"
            visible: root.facade.errorLine.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "small"
            color: Theme.colors.danger
            text: root.facade.errorLine
        }
    }

    EmptyState {
        objectName: "friends-picker-empty"
        anchors.top: top.bottom
        anchors.topMargin: 16
        width: parent.width
        compact: true
        visible: !root.facade.loading && root.facade.emptyState
        title: GroupsTexts.pickerNoMatch
        body: GroupsTexts.pickerNoMatchLine
    }

    ListView {
        id: list
        objectName: "friends-picker-rows"
        anchors.top: top.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        visible: !root.facade.loading
        model: root.facade.rows
        boundsBehavior: Flickable.StopAtBounds
        delegate: Item {
            id: row
            required property string key
            required property string kind
            required property string userId
            required property string title
            required property string subtitle
            required property bool ticked
            required property bool enabled
            required property string dot
            objectName: kind === "friend" ? "friends-picker-friend-" + userId
                        : kind === "resolved" ? "friends-picker-resolved-" + userId : "friends-picker-lookup"
            width: list.width
            height: 56

            Rectangle {
                anchors.fill: parent
                color: hover.hovered && row.enabled ? Theme.colors.hover : "transparent"
                radius: 6
            }
            HoverHandler { id: hover }
            MouseArea {
                anchors.fill: parent
                enabled: row.kind !== "resolved" && row.enabled
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                function activate() {
                    if (row.kind === "friend")
                        root.facade.flip(row.userId)
                    else if (row.kind === "lookup")
                        root.facade.lookUp()
                }
                onClicked: activate()
                // A quick second click toggles again, as on the box itself.
                onDoubleClicked: activate()
            }
            Loader {
                id: leading
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: row.kind === "lookup" ? atAvatar : personAvatar
            }
            Component {
                id: atAvatar
                InitialsAvatar { size: 36; name: "@" }
            }
            Component {
                id: personAvatar
                UserAvatar { size: 36; userId: row.userId; name: row.title; dot: row.dot }
            }
            Column {
                x: 56
                width: parent.width - x - trailing.width - 20
                anchors.verticalCenter: parent.verticalCenter
                StyledText {
                    width: parent.width
                    elide: Text.ElideRight
                    weight: 500
                    text: row.title
                    opacity: row.enabled || row.kind !== "friend" ? 1 : 0.6
                }
                StyledText {
                    width: parent.width
                    elide: Text.ElideRight
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    text: row.subtitle
                }
            }
            Item {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                KCheckBox {
                    objectName: "friends-picker-check-" + row.userId
                    anchors.centerIn: parent
                    visible: row.kind === "friend"
                    checked: row.ticked
                    enabled: row.enabled
                    onToggled: root.facade.toggle(row.userId, checked)
                }
                KBusyIndicator {
                    anchors.centerIn: parent
                    visible: row.kind === "lookup" && root.facade.resolving
                    running: visible
                    size: 16
                }
                KIcon {
                    anchors.centerIn: parent
                    visible: row.kind === "lookup" && !root.facade.resolving
                    name: "person_add"
                    size: 20
                    color: Theme.colors.textMuted
                }
                KButton {
                    objectName: "friends-picker-remove-" + row.userId
                    anchors.centerIn: parent
                    visible: row.kind === "resolved"
                    kind: "icon"
                    iconName: "close"
                    hoverLabel: GroupsTexts.pickerRemove
                    onClicked: root.facade.removeResolved(row.userId)
                }
            }
        }
    }
}
