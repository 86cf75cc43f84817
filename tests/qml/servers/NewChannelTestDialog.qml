import QtQuick

// A kind's creation dialog as the server screens open it: it only shows
// the form it was given.
Item {
    objectName: "new-channel-test-dialog"
    property QtObject creation: null
    implicitWidth: 300
    implicitHeight: 120
}
