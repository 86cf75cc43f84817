import QtQuick
import Kavru.Design

// Lays out its child at full size. Toasts already float in the window's
// overlay above every sheet and dialog (see ToastHost), so a sheet's
// content wrapped in this view shows them above itself, and clicks on the
// sheet beneath a toast still reach the sheet.
Item {
    default property alias content: holder.data
    Item {
        id: holder
        anchors.fill: parent
    }
}
