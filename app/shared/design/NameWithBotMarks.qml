import QtQuick
import Kavru.Design

// A name followed by the bot tag and, for a switched-off bot, its mark.
Row {
    id: root
    property string name: ""
    property string textStyle: "body"
    property bool isBot: false
    property bool switchedOff: false
    spacing: 6
    StyledText {
        text: root.name
        textStyle: root.textStyle
        elide: Text.ElideRight
        anchors.verticalCenter: parent.verticalCenter
    }
    BotTag { visible: root.isBot; anchors.verticalCenter: parent.verticalCenter }
    SwitchedOffMark { visible: root.isBot && root.switchedOff; anchors.verticalCenter: parent.verticalCenter }
}
