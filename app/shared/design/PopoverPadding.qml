import QtQuick

// The rows of a popover with 4 px above and below.
Column {
    default property alias rows: inner.data
    width: parent ? parent.width : implicitWidth
    topPadding: 4
    bottomPadding: 4
    Column {
        id: inner
        width: parent.width
    }
}
