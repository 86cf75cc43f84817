import QtQuick
import QtTest
import Kavru.Design
import Kavru.Settings

// The settings split on its own: the keys of its category list, the
// selection callback, and selecting from inside it.
Item {
    id: root
    width: 900
    height: 600

    TestCase {
        name: "SettingsSplit"
        when: windowShown

        function cleanup() { Theme.language = "en" }

        // The category list's name read aloud follows the language.
        function test_categoriesNameFollowsTheLanguage_data() {
            return [
                { tag: "en", language: "en", categories: "Settings categories" },
                { tag: "tr", language: "tr", categories: "Ayar kategorileri" }
            ]
        }
        function test_categoriesNameFollowsTheLanguage(data) {
            Theme.language = data.language
            const item = createTemporaryObject(split, root)
            compare(findChild(item, "settings-categories").Accessible.name, data.categories)
        }

        Component {
            id: split
            SettingsSplit {
                width: 900
                height: 600
                title: "Settings"
                categories: [
                    { id: "profile", label: "Profile", icon: "person", page: pageComponent },
                    { id: "devices", label: "Devices", icon: "devices", group: "Account", page: pageComponent },
                    { id: "voice", label: "Voice", icon: "mic", page: pageComponent },
                ]
            }
        }
        Component { id: pageComponent; Item { objectName: "settings-page" } }
        function test_settingsSplitKeys() {
            const selected = []
            const item = createTemporaryObject(split, root, { initialId: "nowhere",
                                                              selectedAction: (id) => selected.push(id) })
            compare(item.selectedId, "profile")
            const list = findChild(item, "settings-categories")
            list.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(item.selectedId, "profile")
            keyClick(Qt.Key_Down)
            compare(item.selectedId, "devices")
            verify(findChild(item, "settings-detail-devices") !== null)
            keyClick(Qt.Key_End)
            compare(item.selectedId, "voice")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Home)
            compare(item.selectedId, "profile")
            compare(selected, ["devices", "voice", "profile"])
            mouseClick(findChild(item, "settings-category-devices"))
            compare(item.selectedId, "devices")
            verify(list.activeFocus)
            verify(!findChild(item, "settings-split-footer-line").visible)
            // From anywhere inside the split, as the settings page does.
            verify(Surfaces.selectSettingsCategory(findChild(item, "settings-split-detail"), "voice"))
            compare(item.selectedId, "voice")
            verify(!Surfaces.selectSettingsCategory(root, "voice"))
        }

    }
}
