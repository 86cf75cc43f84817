import QtQuick
import Kavru.Design
import Kavru.Groups

// The groups area's gallery pages over fakes (GroupsTest): the friend
// picker, creating a group (the dialog and the two compact steps) and group
// info as an admin, as a member and while a removal runs.
QtObject {
    id: pages

    // A fresh world for each page: friends with presence, a named group.
    function prepare(own) {
        GroupsTest.reset()
        GroupsTest.setFriendIds(["u-ana", "u-bo", "u-cem"])
        GroupsTest.reportPresence("u-ana", "online")
        GroupsTest.reportPresence("u-bo", "away")
        if (own)
            GroupsTest.setOwn(own)
    }

    readonly property Component framedDialog: Component {
        Item {
            id: holder
            property Component body: null
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(480, parent.width - 32)
                height: Math.min(loader.item ? loader.item.implicitHeight : 0, parent.height - 32)
                radius: 12
                color: Theme.colors.surfaceRaised
                border.color: Theme.colors.border
                clip: true
                Loader {
                    id: loader
                    width: parent.width
                    sourceComponent: holder.body
                }
            }
        }
    }

    readonly property Component picker: Component {
        Loader {
            sourceComponent: pages.framedDialog
            Component.onCompleted: {
                pages.prepare("")
                item.body = pickerBody
            }
            Component {
                id: pickerBody
                FriendsPickerDialog {
                    title: GroupsTexts.addMember
                    facade: GroupsTest.picker(["u-cem"])
                    Component.onCompleted: facade.toggle("u-ana", true)
                }
            }
        }
    }

    readonly property Component createDialog: Component {
        Loader {
            sourceComponent: pages.framedDialog
            Component.onCompleted: {
                pages.prepare("")
                item.body = createBody
            }
            Component {
                id: createBody
                CreateGroupDialog {
                    facade: GroupsTest.screens().createGroupDialogForm()
                    Component.onCompleted: {
                        facade.picker.toggle("u-ana", true)
                        facade.create()
                    }
                }
            }
        }
    }

    readonly property Component createMembersStep: Component {
        CreateGroupPage { facade: pages.createPage() }
    }

    readonly property Component createNameStep: Component {
        CreateGroupPage {
            facade: pages.createPage()
            Component.onCompleted: {
                facade.picker.toggle("u-ana", true)
                facade.picker.toggle("u-bo", true)
                Qt.callLater(function() { facade.next(); facade.create() })
            }
        }
    }

    // The world is prepared before the facade is made (it loads at once).
    function groupInfo(own) {
        prepare(own)
        return GroupsTest.groupInfo("g1")
    }
    function createPage() {
        prepare("")
        return GroupsTest.createGroupPage()
    }

    readonly property Component infoAdmin: Component {
        GroupInfoPage { facade: pages.groupInfo("me") }
    }

    readonly property Component infoMember: Component {
        GroupInfoPage { facade: pages.groupInfo("u-bo") }
    }

    readonly property Component infoBusy: Component {
        GroupInfoPage {
            facade: pages.groupInfo("me")
            Component.onCompleted: {
                Qt.callLater(function() {
                    GroupsTest.holdServices(true)
                    facade.removeMember("u-bo")
                })
            }
        }
    }

    readonly property var list: [picker, createDialog, createMembersStep, createNameStep, infoAdmin, infoMember,
        infoBusy]
}
