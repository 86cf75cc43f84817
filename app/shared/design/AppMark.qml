import QtQuick
import Kavru.Design

// The application mark (our own drawing), for a light or a dark theme, and
// with `withName` the name beside it.
Row {
    id: root
    property real size: 24
    property bool withName: false
    spacing: 8
    Accessible.role: Accessible.Graphic
    Accessible.name: "Kavru"

    RoundedImage {
        objectName: "app-mark-picture"
        width: root.size
        height: root.size
        radius: 0
        source: Theme.dark ? ":/qt/qml/Kavru/Design/images/app_mark_white.png"
                           : ":/qt/qml/Kavru/Design/images/app_mark.png"
    }
    StyledText {
        visible: root.withName
        text: "Kavru"
        textStyle: "labelStrong"
        font.pixelSize: 15
        lineHeight: 22
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
