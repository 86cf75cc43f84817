import QtQuick

// The first frame: the application mark on the canvas, until the start has
// finished.
Rectangle {
    id: page
    objectName: "launch-page"
    property bool dark: false
    color: dark ? "#1e1f22" : "#f7f7f8"

    Image {
        objectName: "launch-mark"
        anchors.centerIn: parent
        width: 64
        height: 64
        sourceSize: Qt.size(128, 128)
        fillMode: Image.PreserveAspectFit
        source: page.dark ? "qrc:/qt/qml/Kavru/Design/images/app_mark_white.png"
                          : "qrc:/qt/qml/Kavru/Design/images/app_mark.png"
    }
}
