import QtQuick
import Kavru.Design

// The handle line (when given) above a secondary view: a row's subtitle
// under a name.
Column {
    id: lines
    property string handle: ""
    property Component secondary: null
    StyledText {
        visible: lines.handle.length > 0
        width: lines.width
        text: lines.handle
        textStyle: "caption"
        color: Theme.colors.textMuted
        elide: Text.ElideRight
    }
    Loader { width: lines.width; sourceComponent: lines.secondary }
}
