import QtQuick
import QtTest
import Kavru.Design
import Kavru.Settings

// The appearance, language, media, privacy and about pages: taps store
// the choice, the switch flips at once, the about rows.
Item {
    id: root
    width: 600
    height: 700

    Component {
        id: pageComponent
        SettingsCategoryPage { anchors.fill: parent }
    }

    TestCase {
        name: "PreferenceBodies"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() { Theme.language = "en"; SettingsScreens.setReleaseNotes(false) }

        function open(category) {
            const page = createTemporaryObject(pageComponent, root, { facade: SettingsScreens.body(category) })
            waitForRendering(page)
            return page
        }

        function test_optionRowsStoreTheTappedChoice() {
            const cases = [
                { category: "appearance", key: "theme_mode_dark", item: "theme_mode", stored: "dark" },
                { category: "appearance", key: "theme_mode_system", item: "theme_mode", stored: "system" },
                { category: "media", key: "auto_download_wifi_only", item: "media_auto_download", stored: "wifi_only" },
                { category: "language", key: "language_tr", item: "language_choice", stored: "tr" },
                { category: "language", key: "language_system", item: "language_choice", stored: "" },
            ]
            for (const c of cases) {
                const page = open(c.category)
                const row = findChild(page, c.key)
                verify(row, c.key)
                mouseClick(row)
                tryVerify(() => SettingsScreens.item(c.item) === c.stored, 2000, c.key)
                tryVerify(() => findChild(page, c.key).selected, 2000, c.key)
                page.destroy()
            }
        }

        function test_readReceiptsSwitchFlipsAtOnce() {
            const page = open("privacy")
            const toggle = findChild(page, "read_receipts_switch")
            verify(toggle.checked)
            mouseClick(toggle)
            verify(!toggle.checked)
            tryVerify(() => SettingsScreens.item("read_receipts_enabled") === "false")
            page.destroy()
            const again = open("privacy")
            verify(!findChild(again, "read_receipts_switch").checked)
            mouseClick(findChild(again, "read_receipts_switch"))
        }

        function test_aboutRowsVersionAndWhatsNew() {
            const page = open("about")
            verify(!findChild(page, "about_whats_new").visible)
            compare(findChild(page, "about_version_number").text, "1.0.9")
            mouseClick(findChild(page, "about_terms"))
            verify(SettingsScreens.opened[SettingsScreens.opened.length - 1].endsWith("/terms"))
            Theme.language = "tr"
            compare(findChild(page, "about_support").title, "Destek")
            mouseClick(findChild(page, "about_support"))
            verify(SettingsScreens.opened[SettingsScreens.opened.length - 1].endsWith("/tr/support"))
            SettingsScreens.setReleaseNotes(true)
            const withNotes = open("about")
            verify(findChild(withNotes, "about_whats_new").visible)
            mouseClick(findChild(withNotes, "about_whats_new"))
            compare(SettingsScreens.whatsNewShown, 1)
        }

        // "Open-source licences" follows the version and opens its page.
        function test_aboutLicencesRowOpensTheLicencesPage() {
            const page = open("about")
            const version = findChild(page, "about_version")
            const licences = findChild(page, "about_licences")
            verify(licences.mapToItem(page, 0, 0).y > version.mapToItem(page, 0, 0).y)
            compare(licences.title, "Open-source licences")
            mouseClick(licences)
            compare(SettingsScreens.lastLocation, "/settings/licences")
            Theme.language = "tr"
            compare(licences.title, "Açık kaynak lisansları")
        }

        function test_pageTitleAndBack() {
            const page = open("media")
            compare(page.objectName, "settings-page-media")
            verify(findChild(page, "media-settings-note").visible)
            mouseClick(findChild(page, "settings-page-back"))
            compare(SettingsScreens.steps[SettingsScreens.steps.length - 1], "pop")
        }
    }
}
