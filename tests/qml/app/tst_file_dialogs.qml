import QtQuick
import QtTest

// The toolkit's file dialogs over the window: a picture chosen and accepted,
// a dialog cancelled, a copy saved under the offered name.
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
