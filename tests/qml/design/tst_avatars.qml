import QtQuick
import QtTest
import Kavru.Design
import KavruTest

// Avatars and names that follow the (test) face directory: the latest
// stamp's picture, the click target only over a shown picture, the
// deleted state, live names and the handle line.
Item {
    id: root
    width: 800
    height: 600
    property int opened: 0

    Component {
        id: userAvatar
        UserAvatar { size: 40; dot: "online" }
    }
    Component {
        id: identity
        UserIdentity { width: 300 }
    }

    TestCase {
        name: "Avatars"
        when: windowShown

        // Lets the events already posted (deliveries, Qt.callLater results)
        // run, without letting any time pass: a check after it shows that
        // something did not happen.
        function settle() {
            for (let i = 0; i < 3; ++i)
                wait(0)
        }

        function test_pictureAndClickTarget_data() {
            return [
                { tag: "picture and action", id: "a1", picture: true, action: true, clickable: true },
                { tag: "picture, no action", id: "a2", picture: true, action: false, clickable: false },
                { tag: "no picture", id: "a3", picture: false, action: true, clickable: false },
            ]
        }
        function test_pictureAndClickTarget(data) {
            const props = { userId: data.id, name: "Ada Lovelace" }
            if (data.action)
                props.openPicture = () => ++root.opened
            const item = createTemporaryObject(userAvatar, root, props)
            TestFaces.setStamp(data.id, "s1")
            tryVerify(() => TestFaces.pendingLoads() > 0)
            TestFaces.answer("s1", data.picture)
            tryCompare(item.source, "hasPicture", data.picture)
            compare(item.clickable, data.clickable)
            const target = findChild(item, "user-avatar-open-picture")
            compare(target.visible, data.clickable)
            if (data.clickable) {
                const before = root.opened
                mouseClick(target)
                compare(root.opened, before + 1)
            }
        }

        function test_secondStampWins() {
            const item = createTemporaryObject(userAvatar, root, { userId: "b1", name: "Bora" })
            TestFaces.setStamp("b1", "old")
            TestFaces.setStamp("b1", "new")
            tryVerify(() => TestFaces.pendingLoads() >= 2)
            TestFaces.answer("new", false)
            TestFaces.answer("old", true) // the older answer arrives last
            settle()
            verify(!item.source.hasPicture)
        }

        function test_deletedUser() {
            const item = createTemporaryObject(userAvatar, root, { userId: "d1", name: "Dana",
                                                                   openPicture: () => ++root.opened })
            TestFaces.setDeleted("d1", true)
            tryVerify(() => findChild(item, "avatar-deleted-icon").visible)
            verify(!findChild(item, "avatar-presence-dot").visible, "no presence dot")
            verify(!item.clickable)
        }

        function test_liveNameAndHandle_data() {
            return [
                { tag: "display name and handle", id: "n1", displayName: "Ayşe <i>Y</i>", username: "ayse",
                  known: "", name: "Ayşe <i>Y</i>", handle: "@ayse" },
                { tag: "no display name", id: "n2", displayName: "", username: "bora", known: "",
                  name: "bora", handle: "" },
                { tag: "short label gives way", id: "n3abcdefgh", displayName: "Cem", username: "cem",
                  known: "user n3abcdef", name: "Cem", handle: "@cem" },
                { tag: "directory name", id: "n4", displayName: "Old", username: "dora", known: "Dora D.",
                  name: "Dora D.", handle: "@dora" },
                // The short label counts characters, so a pair of UTF-16
                // units is never cut in half.
                { tag: "short label of a wide id", id: "😀😀😀😀😀😀😀😀😀x", displayName: " ", username: "",
                  known: "", name: "user 😀😀😀😀😀😀😀😀", handle: "" },
                { tag: "spaces around the user name", id: "n6", displayName: "", username: "  fatma ", known: "",
                  name: "fatma", handle: "" },
            ]
        }
        function test_liveNameAndHandle(data) {
            if (data.known.length > 0)
                TestFaces.setName(data.id, data.known)
            const item = createTemporaryObject(identity, root, { userId: data.id, displayName: data.displayName,
                                                                 username: data.username })
            const name = findChild(item, "user-identity-name")
            tryCompare(name, "text", data.name)
            compare(name.textFormat, Text.PlainText)
            compare(item.handle, data.handle)
        }

        function test_deletedNameHasNoHandle() {
            TestFaces.setDeleted("n5", true)
            const item = createTemporaryObject(identity, root, { userId: "n5", displayName: "Eda", username: "eda" })
            tryCompare(findChild(item, "user-identity-name"), "text", "Deleted account")
            compare(item.handle, "")
        }
    }
}
