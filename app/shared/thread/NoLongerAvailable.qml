import QtQuick
import Kavru.Design
import Kavru.Thread

// The service no longer holds the attachment; "Why?" explains it when
// offered.
Rectangle {
    id: box
    property bool offersWhy: false
    signal why()
    implicitWidth: column.implicitWidth + 28
    implicitHeight: column.implicitHeight + 20
    radius: 12
    color: Qt.rgba(0, 0, 0, 0.45)
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 6
        KIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "block"; size: 28; color: Qt.rgba(1, 1, 1, 0.7) }
        StyledText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: ThreadTexts.noLongerAvailable
            textStyle: "labelStrong"
            color: "white"
        }
        KButton {
            objectName: "attachment-why"
            visible: box.offersWhy
            kind: "text"
            foreground: "white"
            anchors.horizontalCenter: parent.horizontalCenter
            text: ThreadTexts.why
            onClicked: box.why()
        }
    }
}
