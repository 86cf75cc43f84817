import QtQuick
import Kavru.Design
import Kavru.Account

// The own profile (clean, edited, saving, over its limits), other users'
// profiles (a friend with mutuals, a stranger, a bot), the cropper and
// the picture viewer, over fakes (ProfileScreens).
Item {
    id: pages
    readonly property var list: [profileClean, profileDirty, profileSaving, profileLimits, profileFriend,
        profileStranger, profileBot, profileCropper, profileViewer]

    Component {
        id: profileClean
        ProfilePage {
            facade: ProfileScreens.ownProfile(true)
            Component.onCompleted: ProfileScreens.answerMe(window.sample("Ada Lovelace", "Ayşe Yılmaz"),
                window.sample("Writes about engines and <b>poems</b>.", "Motorlar ve <b>şiirler</b> üzerine yazar."), 3, false)
        }
    }
    Component {
        id: profileDirty
        ProfilePage {
            facade: ProfileScreens.ownProfile(true)
            Component.onCompleted: {
                ProfileScreens.answerMe("Ada Lovelace", "Hello", 1, true)
                facade.nameText = "Ada King"
            }
        }
    }
    Component {
        id: profileSaving
        ProfilePage {
            facade: ProfileScreens.ownProfile(true)
            Component.onCompleted: {
                ProfileScreens.answerMe("Ada Lovelace", "Hello", 0, true)
                facade.nameText = "Ada King"
                facade.save()
            }
        }
    }
    Component {
        id: profileLimits
        ProfilePage {
            facade: ProfileScreens.ownProfile(true)
            Component.onCompleted: ProfileScreens.answerMe("Ada Augusta King, Countess of Lovelace",
                "x".repeat(120) + " " + "y".repeat(75), 12, true)
        }
    }
    Component {
        id: profileFriend
        UserProfileScreen {
            facade: ProfileScreens.userProfile("g1", false)
            Component.onCompleted: {
                ProfileScreens.holdPicture("g1", "#3f8f6b")
                ProfileScreens.answerProfile("g1", "person", 3, 10, 2, 5)
            }
        }
    }
    Component {
        id: profileStranger
        UserProfileScreen {
            facade: ProfileScreens.userProfile("g2", false)
            Component.onCompleted: ProfileScreens.answerProfile("g2", "person", 0, 0, 0, 0)
        }
    }
    Component {
        id: profileBot
        UserProfileScreen {
            facade: ProfileScreens.userProfile("g3", false)
            Component.onCompleted: ProfileScreens.answerProfile("g3", "bot", 0, 0, 0, 0)
        }
    }
    Component {
        id: profileCropper
        Rectangle {
            color: Theme.colors.canvas
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(480, parent.width)
                height: cropperBody.height + 24
                radius: 12
                color: Theme.colors.surfaceRaised
                PictureCropper {
                    id: cropperBody
                    width: parent.width
                    cropper: ProfileScreens.decodedCropper(1200, 800)
                }
            }
        }
    }
    Component {
        id: profileViewer
        AvatarViewer {
            name: "Ada Lovelace"
            bytes: ProfileScreens.pictureBytes(512, 512)
            Component.onCompleted: open()
        }
    }
}
