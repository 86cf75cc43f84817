import QtQuick
import Kavru.Design

// The caption above a group of rows: upper case for the language on
// screen, read unchanged.
Item {
    id: root
    property string text: ""
    property bool dense: false
    property Component trailing: null
    property real leftInset: dense ? 8 : 16
    property real topInset: dense ? 12 : 16
    property real rightInset: dense ? 8 : 16
    property real bottomInset: 6

    implicitHeight: topInset + Math.max(label.implicitHeight, trailingLoader.implicitHeight) + bottomInset
    implicitWidth: leftInset + label.implicitWidth + rightInset

    Accessible.role: Accessible.Heading
    Accessible.name: text

    StyledText {
        id: label
        objectName: "section-label-text"
        x: root.leftInset
        y: root.topInset
        width: root.width - root.leftInset - root.rightInset - (trailingLoader.item ? trailingLoader.width + 8 : 0)
        text: Design.upperFor(root.text, Theme.language)
        textStyle: "overline"
        color: Theme.colors.textFaint
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.ignored: true
    }
    Loader {
        id: trailingLoader
        sourceComponent: root.trailing
        anchors.right: parent.right
        anchors.rightMargin: root.rightInset
        anchors.verticalCenter: label.verticalCenter
    }
}
