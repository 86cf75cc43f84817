import QtQuick
import Kavru.Design

// Lays out its child and, over it, a surface on which toasts show too.
Item {
    id: above
    default property alias content: holder.data
    Item {
        id: holder
        anchors.fill: parent
    }
    ToastHost {
        anchors.fill: parent
    }
}
