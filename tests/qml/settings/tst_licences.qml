import QtQuick
import QtTest
import Kavru.Design
import Kavru.Settings

// The open-source licences page: one row per component built in; a chosen
// one shows its notice in place of the list, and back returns to the list
// before it leaves the page.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: pageComponent
        LicencesPage { anchors.fill: parent }
    }

    TestCase {
        name: "Licences"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() { Theme.language = "en" }

        function test_aNoticeOpensInPlaceAndBackReturnsToTheList() {
            const page = createTemporaryObject(pageComponent, root, { facade: SettingsScreens.licences() })
            verify(page)
            waitForRendering(page)
            const first = findChild(page, "licence-row-0")
            verify(first)
            compare(first.title, "Qt")
            mouseClick(first)
            tryVerify(() => findChild(page, "licence-notice").visible)
            verify(!findChild(page, "licences-list").visible)
            verify(findChild(page, "licence-text").text.length > 0)
            const before = SettingsScreens.steps.length
            mouseClick(findChild(page, "licences-back"))
            tryVerify(() => findChild(page, "licences-list").visible)
            compare(SettingsScreens.steps.length, before)
            mouseClick(findChild(page, "licences-back"))
            compare(SettingsScreens.steps[SettingsScreens.steps.length - 1], "pop")
        }

        function test_theListNotesWhatItIsInTurkish() {
            Theme.language = "tr"
            const page = createTemporaryObject(pageComponent, root, { facade: SettingsScreens.licences() })
            verify(page)
            compare(findChild(page, "licences-note").text,
                    "Kavru bu açık kaynak bileşenlerle yapıldı. Lisansını okumak için birini seç.")
        }
    }
}
