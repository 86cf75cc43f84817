import QtQuick
import Kavru.Design

StyledText {
    text: DesignTexts.switchedOff
    textStyle: "caption"
    color: Theme.colors.textFaint
    elide: Text.ElideRight
    maximumLineCount: 1
}
