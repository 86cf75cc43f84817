import QtQuick
import Kavru.Design

// A live wait in place of a button: centred, in the danger colour.
StyledText {
    width: parent ? parent.width : 300
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    textStyle: "bodyDense"
    color: Theme.colors.danger
}
