import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Thread

// One photo, video or file message through its whole life on screen:
// queued and uploading, failed, waiting to be downloaded, downloading,
// downloaded, unreadable and no longer available. The state lives in its
// AttachmentTile; a running download survives the view being made again.
Item {
    id: bubble
    objectName: "attachment-bubble"

    // The row's "descriptor" (opaque; carries what downloading needs).
    required property var descriptor
    // {surface, scopeId, messageId}
    required property var owner
    property string caption: ""
    property date sentAt
    property bool edited: false
    property bool mine: false
    property bool uploading: false
    property int uploadsAhead: 0
    // The delivery status of an own message, -1 for none.
    property int deliveryStatus: -1
    property bool readReceipts: false
    property bool retryable: false
    property bool cancellable: false
    property bool inChannel: false
    // RowAction entries after the tile's own, or a function giving them
    // when the menu opens.
    property var actions: []
    property real maxWidth: 560
    // The thread's text selection the caption takes part in, or null.
    property var threadSelection: null

    signal retry()
    signal cancelUpload()
    // The viewers are the thread's to open: (kind "photo" | "video", file,
    // aspect ratio or 0, file name).
    signal openViewer(string kind, string file, real aspect, string fileName)

    readonly property alias tile: tileState
    readonly property bool captioned: caption.trim().length > 0
    readonly property color surface: mine ? Theme.colors.bubbleMine : Theme.colors.bubbleTheirs
    readonly property color ink: mine ? Theme.colors.bubbleMineText : Theme.colors.bubbleTheirsText

    implicitWidth: tileState.isFile ? Math.min(maxWidth, 320) : Math.min(maxWidth, tileState.tileWidth)
    implicitHeight: content.height
    width: implicitWidth

    AttachmentTile {
        id: tileState
        descriptor: bubble.descriptor
        surface: bubble.owner.surface
        scopeId: bubble.owner.scopeId
        messageId: bubble.owner.messageId
        uploading: bubble.uploading
        uploadsAhead: bubble.uploadsAhead
        retryable: bubble.retryable
        cancellable: bubble.cancellable
        language: Theme.language
        onToast: (text, failure) => { if (bubble.visible) Surfaces.showToast(bubble, text, failure, "") }
    }

    function clickTile() {
        const what = tileState.click()
        if (what === "retry") {
            bubble.retry()
        } else if (what === "openFile") {
            showOpenVerbs(null)
        } else if (what === "openVideo") {
            bubble.openViewer("video", tileState.localFile, 0, tileState.fileName)
        } else if (what === "openPhoto") {
            bubble.openViewer("photo", tileState.localFile, tileState.viewerAspect, tileState.fileName)
        }
    }
    function openVerbs(path) {
        if (path.length === 0)
            return []
        return [
            { label: ThreadTexts.open, icon: "open_in_new", key: "attachment-open", destructive: false,
              action: function() { ThreadSurfaces.openReceivedFile(bubble, path) } },
            { label: ThreadTexts.saveAs, icon: "save", key: "attachment-save-as", destructive: false,
              action: function() { tileState.saveAs(path) } },
            { label: ThreadTexts.showInFolder, icon: "folder", key: "attachment-show-in-folder", destructive: false,
              dividerAfter: true, action: function() { tileState.showInFolder(path) } }
        ]
    }
    function showOpenVerbs(at) {
        tileState.withOpenableFile(function(path) {
            if (path.length > 0 && bubble.visible)
                Surfaces.showRowActions(bubble, openVerbs(path), at ? { at: at } : {})
        })
    }
    function showTileMenu(at) {
        // A stored file's verbs wait for its readable copy.
        if (tileState.localFile.length > 0 && tileState.isFile) {
            tileState.withOpenableFile(function(path) {
                if (bubble.visible)
                    showTileMenuWith(openVerbs(path), at)
            })
            return
        }
        // Without a local copy only the message's own verbs are offered.
        let verbs = []
        if (tileState.localFile.length > 0) {
            verbs = [
                { label: ThreadTexts.open, icon: "open_in_new", key: "attachment-open", destructive: false,
                  action: function() { bubble.clickTile() } },
                { label: ThreadTexts.saveAs, icon: "save", key: "attachment-save-as", destructive: false,
                  dividerAfter: true, action: function() { tileState.saveAs(tileState.localFile) } }
            ]
        }
        showTileMenuWith(verbs, at)
    }
    function showTileMenuWith(ownVerbs, at) {
        let verbs = ownVerbs.concat((typeof bubble.actions === "function" ? bubble.actions() : bubble.actions) || [])
        // The selection's "Copy" first when part of it lies in the caption.
        verbs = MessageMenus.withSelectionCopy(bubble, bubble.owner.messageId, verbs)
        if (verbs.length > 0)
            Surfaces.showRowActions(bubble, verbs, at ? { at: at } : {})
    }

    // A tile with the keyboard focus: Enter or Space does what a click does,
    // Shift+F10 or the menu key opens the menu a secondary click opens.
    function tileKey(event, clickable) {
        if (Design.keyOpensContextMenu(event.key, event.modifiers)) {
            bubble.showTileMenu(null)
            event.accepted = true
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (clickable)
                bubble.clickTile()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    component FocusRing: Rectangle {
        objectName: "attachment-focus-ring"
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 2
        border.color: Theme.colors.accent
    }

    // A tile with a text strip under it stands on one ground of the bubble's
    // colour: where the two meet (between pixels, or beside the photo's
    // rounded lower corners) the page never shows through.
    Rectangle {
        objectName: "attachment-ground"
        visible: tileState.isFile || bubble.captioned
        width: content.width
        height: content.height
        radius: 16
        color: bubble.surface
    }

    Column {
        id: content
        width: bubble.width
        spacing: 0
        Loader {
            width: parent.width
            sourceComponent: tileState.isFile ? fileTile : pictureTile
        }
        Loader {
            width: parent.width
            active: tileState.isFile || bubble.captioned
            visible: active
            sourceComponent: textStrip
        }
    }

    Component {
        id: stampPill
        Rectangle {
            objectName: "attachment-stamp-pill"
            implicitWidth: stampRow.implicitWidth + 16
            implicitHeight: stampRow.implicitHeight + 6
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.45)
            Row {
                id: stampRow
                anchors.centerIn: parent
                spacing: 4
                MessageTime {
                    time: bubble.sentAt
                    mark: bubble.edited ? ThreadTexts.edited : ""
                    color: "white"
                    anchors.verticalCenter: parent.verticalCenter
                }
                DeliveryIcon {
                    visible: bubble.deliveryStatus >= 0
                    status: Math.max(0, bubble.deliveryStatus)
                    readReceipts: bubble.readReceipts
                    overMedia: true
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    Component {
        id: disc
        Rectangle {
            width: 48; height: 48; radius: 24
            color: Qt.rgba(0, 0, 0, 0.45)
        }
    }

    Component {
        id: pictureTile
        Item {
            id: picture
            objectName: "attachment-photo"
            width: bubble.width
            height: width / tileState.aspect
            Accessible.role: Accessible.Button
            Accessible.name: tileState.spokenLabel
            Accessible.onPressAction: bubble.clickTile()
            activeFocusOnTab: true
            Keys.onPressed: (event) => bubble.tileKey(event, true)

            Rectangle {
                objectName: "attachment-photo-backing"
                anchors.fill: parent
                radius: 16
                color: bubble.surface
                clip: true

                UnreadableMediaTile {
                    objectName: "attachment-unreadable"
                    anchors.fill: parent
                    radius: 16
                    visible: tileState.unreadable
                }
                // The photo flies into the viewer from here (and back).
                PhotoHero {
                    anchors.fill: parent
                    tag: image.visible ? tileState.localFile : ""
                    radius: 16
                    RoundedPicture {
                        id: image
                        objectName: "attachment-image"
                        anchors.fill: parent
                        radius: 16
                        visible: !tileState.unreadable && !tileState.isVideo && tileState.localFile.length > 0
                        path: tileState.isVideo ? "" : tileState.localFile
                        onFailedChanged: if (failed) Qt.callLater(tileState.pictureFailed)
                    }
                }
                RoundedPicture {
                    objectName: "attachment-thumbnail"
                    anchors.fill: parent
                    radius: 16
                    visible: !tileState.unreadable && !image.visible && tileState.thumbnailFile.length > 0
                    path: tileState.localFile.length > 0 && !tileState.isVideo ? "" : tileState.thumbnailFile
                }
                BlurHashView {
                    objectName: "attachment-blurhash"
                    anchors.fill: parent
                    visible: !tileState.unreadable && !image.visible && tileState.thumbnailFile.length === 0
                    hash: tileState.blurhash
                    radius: 16
                    backdrop: tileState.isVideo ? "#101010" : "transparent"
                }
            }

            // The centre overlay.
            NoLongerAvailable {
                objectName: "attachment-unavailable"
                anchors.centerIn: parent
                visible: tileState.overlay === "unavailable"
                offersWhy: true
                onWhy: ThreadSurfaces.showWhy(bubble, bubble.inChannel)
            }
            Loader {
                objectName: "attachment-retry-upload"
                anchors.centerIn: parent
                active: tileState.overlay === "retry"
                sourceComponent: Item {
                    width: 48; height: 48
                    Loader { sourceComponent: disc }
                    KIcon { anchors.centerIn: parent; name: "refresh"; size: 24; color: "white" }
                }
            }
            Item {
                objectName: "attachment-uploading"
                anchors.centerIn: parent
                visible: tileState.overlay === "uploadRing"
                width: 48; height: 48
                Loader { sourceComponent: disc }
                ProgressRing { anchors.centerIn: parent; indeterminate: true }
                KIcon {
                    objectName: "attachment-cancel-upload"
                    visible: bubble.cancellable
                    anchors.centerIn: parent
                    name: "close"; size: 14; color: "white"
                    Accessible.ignored: true
                    TapHandler { enabled: parent.visible; onTapped: bubble.cancelUpload() }
                }
            }
            Rectangle {
                objectName: "attachment-queue-position"
                anchors.centerIn: parent
                visible: tileState.overlay === "queueChip"
                width: queueRow.implicitWidth + 20
                height: 28
                radius: 14
                color: Qt.rgba(0, 0, 0, 0.6)
                Row {
                    id: queueRow
                    anchors.centerIn: parent
                    spacing: 6
                    KText { text: tileState.queueText; color: "white"; font.pixelSize: 12 }
                    KIcon { visible: bubble.cancellable; name: "close"; size: 14; color: "white" }
                }
                TapHandler { enabled: bubble.cancellable; onTapped: bubble.cancelUpload() }
            }
            Item {
                objectName: "attachment-downloading"
                anchors.centerIn: parent
                visible: tileState.overlay === "progressRing"
                width: 48; height: 48
                Loader { sourceComponent: disc }
                ProgressRing { anchors.centerIn: parent; value: tileState.progress }
            }
            Item {
                objectName: tileState.overlay === "downloadAgain" ? "attachment-download-retry" : "attachment-download-puck"
                anchors.centerIn: parent
                visible: tileState.overlay === "download" || tileState.overlay === "downloadAgain"
                width: 48; height: 48
                Loader { sourceComponent: disc }
                KIcon {
                    anchors.centerIn: parent
                    name: tileState.overlay === "downloadAgain" ? "refresh" : "download"
                    size: 24; color: "white"
                }
            }
            Item {
                objectName: "attachment-play-puck"
                anchors.centerIn: parent
                visible: tileState.overlay === "play"
                width: 48; height: 48
                Loader { sourceComponent: disc }
                KIcon { anchors.centerIn: parent; name: "play_arrow"; size: 28; color: "white" }
            }
            Rectangle {
                objectName: "attachment-video-chip"
                visible: tileState.isVideo
                x: 8; y: 8
                width: chipRow.implicitWidth + 12
                height: 22
                radius: 11
                color: Qt.rgba(0, 0, 0, 0.55)
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 4
                    KIcon { name: "videocam"; size: 14; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                    KText {
                        visible: tileState.durationText.length > 0
                        text: tileState.durationText
                        color: "white"
                        font.pixelSize: 11
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            Loader {
                active: !bubble.captioned
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                sourceComponent: stampPill
            }

            FocusRing { visible: picture.activeFocus }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler {
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onTapped: (point, button) => {
                    if (button === Qt.RightButton)
                        bubble.showTileMenu(picture.mapToItem(null, point.position.x, point.position.y))
                    else
                        bubble.clickTile()
                }
            }
        }
    }

    Component {
        id: fileTile
        Item {
            id: file
            objectName: "attachment-file-tile"
            width: bubble.width
            height: fileRow.height + 20
            Accessible.role: Accessible.Button
            Accessible.name: tileState.fileName + ", " + tileState.detailLine
            activeFocusOnTab: true
            Keys.onPressed: (event) => bubble.tileKey(event, !tileState.unavailable)

            BubbleShape {
                anchors.fill: parent
                fill: bubble.surface
                topLeft: 16; topRight: 16
                // The text strip always follows a file tile.
                bottomLeft: 0
                bottomRight: 0
            }
            Row {
                id: fileRow
                x: 12; y: 12
                width: parent.width - 24
                spacing: 12
                KIcon {
                    name: tileState.unavailable ? "block" : "description"
                    size: 32
                    color: bubble.ink
                    opacity: tileState.unavailable ? 0.7 : 1
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    width: fileRow.width - 32 - 12 - 8 - 32
                    anchors.verticalCenter: parent.verticalCenter
                    KText {
                        objectName: "attachment-file-name"
                        width: parent.width
                        text: ThreadSupport.safeFileName(tileState.fileName)
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: bubble.ink
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    KText {
                        objectName: "attachment-file-detail"
                        text: tileState.detailLine
                        font.pixelSize: 11
                        color: bubble.ink
                        opacity: 0.7
                    }
                }
                Item {
                    width: 32; height: 32
                    anchors.verticalCenter: parent.verticalCenter
                    KButton {
                        objectName: "attachment-why"
                        visible: tileState.fileControl === "why"
                        kind: "text"
                        anchors.centerIn: parent
                        text: ThreadTexts.why
                        onClicked: ThreadSurfaces.showWhy(bubble, bubble.inChannel)
                    }
                    KIcon {
                        objectName: tileState.fileControl === "retry" ? "attachment-file-retry"
                                  : tileState.fileControl === "downloadAgain" ? "attachment-file-download"
                                  : tileState.fileControl === "download" ? "attachment-file-download"
                                  : "attachment-file-reveal"
                        visible: ["retry", "downloadAgain", "download", "more"].indexOf(tileState.fileControl) >= 0
                        anchors.centerIn: parent
                        size: 24
                        color: bubble.ink
                        name: tileState.fileControl === "more" ? "more_horiz"
                            : tileState.fileControl === "download" ? "download" : "refresh"
                    }
                    Item {
                        objectName: "attachment-file-uploading"
                        visible: tileState.fileControl === "uploadRing"
                        anchors.centerIn: parent
                        width: 24; height: 24
                        ProgressRing { anchors.fill: parent; indeterminate: true; color: bubble.ink }
                        KIcon {
                            objectName: "attachment-file-cancel-upload"
                            visible: bubble.cancellable
                            anchors.centerIn: parent
                            name: "close"; size: 14; color: bubble.ink
                            TapHandler { enabled: parent.visible; onTapped: bubble.cancelUpload() }
                        }
                    }
                    ProgressRing {
                        objectName: "attachment-file-downloading"
                        visible: tileState.fileControl === "progressRing"
                        anchors.centerIn: parent
                        value: tileState.progress
                        color: bubble.ink
                    }
                }
            }
            FocusRing { visible: file.activeFocus; radius: 0 }
            HoverHandler { enabled: !tileState.unavailable; cursorShape: Qt.PointingHandCursor }
            // An unavailable file opens nothing, but its message's menu stays.
            TapHandler {
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onTapped: (point, button) => {
                    if (button === Qt.RightButton)
                        bubble.showTileMenu(file.mapToItem(null, point.position.x, point.position.y))
                    else if (!tileState.unavailable)
                        bubble.clickTile()
                }
            }
        }
    }

    Component {
        id: textStrip
        Item {
            objectName: "attachment-text-strip"
            implicitHeight: strip.implicitHeight + 16
            BubbleShape {
                anchors.fill: parent
                fill: bubble.surface
                topLeft: 0
                topRight: 0
                bottomLeft: 16
                bottomRight: 16
            }
            Column {
                id: strip
                x: 12; y: 8
                width: parent.width - 24
                spacing: 4
                LinkText {
                    objectName: "attachment-caption"
                    visible: bubble.captioned
                    content: bubble.caption
                    color: bubble.ink
                    pixelSize: 15
                    width: parent.width
                    threadSelection: bubble.threadSelection
                    selectionKey: bubble.threadSelection ? bubble.owner.messageId : ""
                }
                Row {
                    anchors.right: bubble.mine ? parent.right : undefined
                    spacing: 4
                    MessageTime {
                        time: bubble.sentAt
                        mark: bubble.edited ? ThreadTexts.edited : ""
                        color: bubble.ink
                        opacity: 0.7
                    }
                    DeliveryIcon {
                        visible: bubble.deliveryStatus >= 0
                        status: Math.max(0, bubble.deliveryStatus)
                        readReceipts: bubble.readReceipts
                    }
                }
            }
        }
    }
}
