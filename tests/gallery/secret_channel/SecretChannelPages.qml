import QtQuick
import Kavru.Design
import Kavru.SecretChannel

// The secret channel's gallery pages: the page with one row of each look
// (a reader notice, others, own, unreadable, a quote of a message not on
// this device, a failed and a sending send), an empty channel under its
// head with the owner's line, a channel older than this device; the
// creation's two steps (and a full pick), the info of a reader who manages
// it and of an outsider, the add-readers step at the limit, each in its
// dialog, and the workspace's reader pane.
Item {
    id: pages
    readonly property var list: [fresh(rows), fresh(empty), fresh(older), fresh(createReaders), fresh(createFull),
                                 fresh(createName), fresh(infoReader), fresh(infoOutside), fresh(addReaders),
                                 fresh(readerPane)]

    function fresh(page) { return { page: page, prepare: function() { SecretScreens.close() } } }

    Component {
        id: rows
        SecretChannelPage { facade: SecretScreens.open({ sampler: true }) }
    }
    Component {
        id: empty
        SecretChannelPage { facade: SecretScreens.open({ count: 0, readers: "own,me" }) }
    }
    Component {
        id: older
        SecretChannelPage { facade: SecretScreens.open({ predates: true, count: 2 }) }
    }
    Component {
        id: createReaders
        Framed {
            SecretCreateDialog { width: parent.width; creation: SecretScreens.createForm({ pick: ["bob"] }) }
        }
    }
    Component {
        id: createFull
        Framed {
            SecretCreateDialog { width: parent.width; creation: SecretScreens.createForm({ crowd: 50, pick: SecretScreens.crowdIds(50) }) }
        }
    }
    Component {
        id: createName
        Framed {
            SecretCreateDialog { width: parent.width; creation: SecretScreens.createForm({ pick: ["bob", "cem"], step: 1, name: "vault" }) }
        }
    }
    Component {
        id: infoReader
        Framed {
            SecretInfoDialog { width: parent.width; info: SecretScreens.info({ manager: true }) }
        }
    }
    Component {
        id: infoOutside
        Framed {
            SecretInfoDialog { width: parent.width; info: SecretScreens.info({ readers: "own,bob", reader: false }) }
        }
    }
    Component {
        id: addReaders
        Framed {
            AddReadersDialog {
                width: parent.width
                picker: SecretScreens.picker(49, 3)
                Component.onCompleted: picker.toggle("p1")
            }
        }
    }
    Component {
        id: readerPane
        Rectangle {
            color: Theme.colors.surface
            SecretReaderPane {
                width: Math.min(parent.width, 320)
                height: parent.height
                info: SecretScreens.info({ readers: "own,me,bob,cem" })
            }
        }
    }

    // A form's dialog as the window shows it: at most 480 wide, on the
    // dialog's panel.
    component Framed: Rectangle {
        default property alias content: holder.data
        color: Theme.colors.canvas
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 16
            width: Math.min(parent.width - 32, 480)
            height: Math.min(parent.height - 32, holder.childrenRect.height)
            radius: 14
            color: Theme.colors.surfaceRaised
            border.width: 1
            border.color: Theme.colors.border
            clip: true
            Item {
                id: holder
                width: parent.width
                height: parent.height
            }
        }
    }
}
