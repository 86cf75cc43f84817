import QtQuick
import Kavru.Design

StyledText {
    text: Texts.pick("Switched off", "Kapatıldı")
    textStyle: "caption"
    color: Theme.colors.textFaint
    elide: Text.ElideRight
    maximumLineCount: 1
}
