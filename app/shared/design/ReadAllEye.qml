import QtQuick
import Kavru.Design

// The eye beside a bot that reads every message.
KIcon {
    id: eye
    name: "visibility"
    size: 16
    color: Theme.colors.warning
    Accessible.ignored: false
    Accessible.role: Accessible.Graphic
    Accessible.name: DesignTexts.readsAllMessages
    HoverHandler { id: hover }
    ToolTipLabel { text: eye.Accessible.name; shown: hover.hovered && Design.hoverLabelsAvailable(eye) }
}
