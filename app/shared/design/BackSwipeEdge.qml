import QtQuick

// The edge swipe back exists only on phones; here the page is shown as it
// is.
Item {
    property bool swipeEnabled: true
    default property alias page: holder.data
    Item {
        id: holder
        anchors.fill: parent
    }
}
