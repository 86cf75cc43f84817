import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.MediaViews

// The paste door: Ctrl+V with a picture on the clipboard hands over
// "pasted.png"; text only, other keys, a hidden page or a modal surface
// over it read nothing or hand nothing; the key always reaches the focused
// control.
Item {
    id: root
    width: 720
    height: 480

    property var pasted: []
    property int fieldPastes: 0

    FocusScope {
        id: surface
        anchors.fill: parent
        focus: true

        ClipboardPasteDoor {
            id: door
            objectName: "paste-door"
            anchors.fill: parent
            images: MediaViewsFixture.clipboard()
            onImagePasted: (file) => root.pasted.push(file)
        }

        Item {
            id: field
            objectName: "focused-field"
            focus: true
            width: 100; height: 30
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_V && (event.modifiers & Qt.ControlModifier)) root.fieldPastes += 1
            }
        }
    }

    T.Popup {
        id: dialog
        parent: T.Overlay.overlay
        modal: true
        dim: true
        focus: true
        width: 200; height: 120
        T.Overlay.modal: Rectangle { color: "#80000000" }
        contentItem: Item {}
    }

    TestCase {
        name: "ClipboardPasteDoor"
        when: windowShown

        function init() {
            MediaViewsFixture.reset()
            root.pasted = []
            root.fieldPastes = 0
            surface.visible = true
            field.forceActiveFocus()
        }

        function test_pictureOnTheClipboardBecomesPastedPng() {
            MediaViewsFixture.setClipboardPicture(true)
            verify(door.active)
            keyClick(Qt.Key_V, Qt.ControlModifier)
            tryCompare(root.pasted, "length", 1)
            compare(MediaViewsFixture.pastedName(root.pasted[0]), "pasted.png")
            verify(MediaViewsFixture.pastedSize(root.pasted[0]) > 0)
            compare(MediaViewsFixture.clipboardReads, 1)
            // The key was not taken: the focused control got its own paste.
            compare(root.fieldPastes, 1)
        }

        function test_textOnlyClipboardHandsNothing() {
            MediaViewsFixture.setClipboardPicture(false)
            keyClick(Qt.Key_V, Qt.ControlModifier)
            tryCompare(MediaViewsFixture, "clipboardReads", 1)
            wait(0)
            compare(root.pasted.length, 0)
            compare(root.fieldPastes, 1)
        }

        function test_otherKeysNeverReadTheClipboard() {
            MediaViewsFixture.setClipboardPicture(true)
            keyClick(Qt.Key_V)
            keyClick(Qt.Key_B, Qt.ControlModifier)
            keyClick(Qt.Key_C, Qt.ControlModifier)
            wait(0)
            compare(MediaViewsFixture.clipboardReads, 0)
            compare(root.pasted.length, 0)
        }

        function test_offUnderAModalSurface() {
            MediaViewsFixture.setClipboardPicture(true)
            dialog.open()
            tryCompare(dialog, "opened", true)
            verify(!door.active)
            keyClick(Qt.Key_V, Qt.ControlModifier)
            wait(0)
            compare(MediaViewsFixture.clipboardReads, 0)
            compare(root.pasted.length, 0)
            dialog.close()
            tryCompare(dialog, "visible", false)
            field.forceActiveFocus()
            tryVerify(() => door.active)
            keyClick(Qt.Key_V, Qt.ControlModifier)
            tryCompare(root.pasted, "length", 1)
        }

        function test_offWhileItsPageIsHidden() {
            MediaViewsFixture.setClipboardPicture(true)
            surface.visible = false
            verify(!door.active)
            keyClick(Qt.Key_V, Qt.ControlModifier)
            wait(0)
            compare(MediaViewsFixture.clipboardReads, 0)
        }
    }
}
