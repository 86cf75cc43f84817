import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Settings

// The storage page as a person uses it: the two sections, a file the
// service still has freed without a question, an only copy kept or
// deleted after one, the empty state, and a failed read tried again.
Item {
    id: root
    width: 800
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        StorageSettingsPage { anchors.fill: parent }
    }

    TestCase {
        name: "Storage"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() {
            SettingsScreens.clearStoredFiles()
            SettingsScreens.setStorageFailing(false, false)
        }
        function open() {
            const page = createTemporaryObject(pageComponent, root, { facade: SettingsScreens.storage() })
            verify(page)
            waitForRendering(page)
            return page
        }

        function test_aRefetchableFileGoesAtOnceAnOnlyCopyAfterTheQuestion() {
            SettingsScreens.storeFile("k-cloud", "cloud.jpg", 2048, 60000)
            SettingsScreens.storeFile("k-only", "only.pdf", 1024, -1)
            const page = open()
            tryVerify(() => findChild(page, "storage_section_refetchable") !== null)
            verify(findChild(page, "storage_section_only_copy") !== null)
            verify(findChild(page, "storage_item_k-cloud") !== null)

            mouseClick(findChild(page, "storage_free_k-only"))
            tryVerify(() => findChild(root.overlay, "storage_only_copy_confirm_delete") !== null)
            compare(findChild(root.overlay, "confirm-dialog-title").text, "Delete the only copy?")
            const keep = findChild(root.overlay, "confirm-dialog-cancel")
            compare(keep.text, "Keep")
            waitForRendering(keep)
            mouseClick(keep)
            compare(SettingsScreens.storedFileCount(), 2)

            mouseClick(findChild(page, "storage_free_k-only"))
            tryVerify(() => findChild(root.overlay, "storage_only_copy_confirm_delete") !== null
                            && findChild(root.overlay, "storage_only_copy_confirm_delete").visible)
            const remove = findChild(root.overlay, "storage_only_copy_confirm_delete")
            waitForRendering(remove)
            mouseClick(remove)
            tryVerify(() => findChild(page, "storage_section_only_copy") === null)
            compare(SettingsScreens.storedFileCount(), 1)

            mouseClick(findChild(page, "storage_free_k-cloud"))
            tryVerify(() => findChild(page, "storage_empty").visible)
            verify(findChild(root.overlay, "storage_only_copy_confirm_delete") === null
                   || !findChild(root.overlay, "storage_only_copy_confirm_delete").visible)
        }

        // Rows are made as they come into view, not all before the first frame.
        function test_aLongListMakesItsRowsAsTheyScrollIn() {
            for (let i = 0; i < 300; ++i)
                SettingsScreens.storeFile("k-many-" + i, "file " + i + ".jpg", 1000 + i, -1)
            const page = open()
            tryVerify(() => findChild(page, "storage_item_k-many-0") !== null)
            verify(findChild(page, "storage_item_k-many-299") === null)
            const list = findChild(page, "storage_list")
            list.positionViewAtEnd()
            tryVerify(() => findChild(page, "storage_item_k-many-299") !== null)
            mouseClick(findChild(page, "storage_free_k-many-299"))
            tryVerify(() => findChild(root.overlay, "storage_only_copy_confirm_delete") !== null
                            && findChild(root.overlay, "storage_only_copy_confirm_delete").visible)
            compare(findChild(root.overlay, "confirm-dialog-title").text, "Delete the only copy?")
            mouseClick(findChild(root.overlay, "confirm-dialog-cancel"))
        }

        function test_aFailedReadIsTriedAgain() {
            SettingsScreens.setStorageFailing(true, false)
            const page = open()
            tryVerify(() => findChild(page, "storage_read_failed").visible)
            SettingsScreens.setStorageFailing(false, false)
            mouseClick(findChild(page, "storage_try_again"))
            tryVerify(() => findChild(page, "storage_empty").visible)
            verify(!findChild(page, "storage_read_failed").visible)
        }
    }
}
