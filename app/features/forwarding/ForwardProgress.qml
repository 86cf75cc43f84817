import QtQuick
import Kavru.Design
import Kavru.Forwarding

// The progress of a forward that may take a while: a small spinner and
// "Forwarding 2 of 3…". Closed by the forward when it ends.
Item {
    id: progress
    objectName: "forward-progress"
    required property ForwardFlow flow
    property var host: null
    implicitWidth: 320
    implicitHeight: 72

    Row {
        anchors.centerIn: parent
        spacing: 16
        KBusyIndicator {
            size: 20
            anchors.verticalCenter: parent.verticalCenter
        }
        StyledText {
            objectName: "forward-progress-line"
            anchors.verticalCenter: parent.verticalCenter
            text: progress.flow.progressText
        }
    }
}
