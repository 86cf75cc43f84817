import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// The thin vertical scroll bar of scrolling sheets and dialogs; shown only
// while its flickable can scroll.
T.ScrollBar {
    id: bar
    width: 6
    visible: bar.parent && bar.parent.interactive !== undefined ? bar.parent.interactive : bar.size < 1
    contentItem: Rectangle { implicitWidth: 6; radius: 3; color: Theme.colors.textFaint }
}
