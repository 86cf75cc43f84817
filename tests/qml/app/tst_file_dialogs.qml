import QtQuick
import QtTest

// The toolkit's file dialogs over the window: a picture chosen and accepted,
// a dialog cancelled, a copy saved under the offered name, the dialog's own
// buttons in the language of the view tree.
Item {
    id: root
    width: 900
    height: 700

    TestCase {
        name: "FileDialogs"
        when: windowShown

        function test_anAcceptedPictureDialogAnswersTheChosenFile() {
            const photo = FileDialogs.makeFile("photo.png")
            const dialog = FileDialogs.chooseToOpen(root, "picture", "tr")
            verify(dialog !== null)
            compare(dialog.title, "Bir resim seç")
            compare(dialog.nameFilters, FileDialogs.filters("picture", "tr"))
            compare(dialog.fileMode, 0)
            // The person opens the photo's folder and clicks the photo.
            dialog.currentFolder = "file://" + photo.substring(0, photo.lastIndexOf("/"))
            const list = findChild(root.Window.window.contentItem, "fileDialogListView")
            verify(list !== null)
            tryVerify(() => list.count === 1 && list.itemAtIndex(0) !== null)
            const row = list.itemAtIndex(0)
            mouseClick(row)
            dialog.accept()
            tryCompare(FileDialogs, "answered", true)
            compare(FileDialogs.answer, [photo])
        }

        function test_aCancelledDialogAnswersNothing() {
            const dialog = FileDialogs.chooseToOpen(root, "media", "en")
            verify(dialog !== null)
            compare(dialog.title, "Choose pictures and videos")
            compare(dialog.fileMode, 1)
            dialog.reject()
            tryCompare(FileDialogs, "answered", true)
            compare(FileDialogs.answer, [])
        }

        // The texts of the visible buttons under `item`.
        function buttonTexts(item) {
            let texts = []
            if (!item || !item.visible)
                return texts
            if (item.clicked !== undefined && typeof item.text === "string")
                texts.push(item.text)
            for (let i = 0; i < item.children.length; ++i)
                texts = texts.concat(buttonTexts(item.children[i]))
            return texts
        }

        function test_theDialogsOwnButtonsSpeakTheLanguageOfTheTree() {
            const cases = [
                { language: "tr", cancel: "İptal", english: false },
                { language: "en", cancel: "Cancel", english: true },
            ]
            for (const c of cases) {
                const dialog = FileDialogs.chooseToOpen(root, "file", c.language)
                verify(dialog !== null)
                const window = root.Window.window.contentItem
                tryVerify(() => buttonTexts(window).indexOf(c.cancel) >= 0, 3000,
                          c.language + ": " + buttonTexts(window).join("|"))
                compare(buttonTexts(window).indexOf("Cancel") >= 0, c.english, buttonTexts(window).join("|"))
                dialog.reject()
                tryCompare(FileDialogs, "answered", true)
            }
        }

        function test_theSaveDialogOffersTheSuggestedName() {
            const dialog = FileDialogs.chooseToSave(root, "report.pdf", "en")
            verify(dialog !== null)
            compare(dialog.title, "Save a copy")
            compare(dialog.fileMode, 2)
            verify(String(dialog.selectedFile).endsWith("/report.pdf"))
            // Saved as offered.
            dialog.accept()
            tryCompare(FileDialogs, "answered", true)
            compare(FileDialogs.answer.length, 1)
            verify(FileDialogs.answer[0].endsWith("/report.pdf"))
        }
    }
}
