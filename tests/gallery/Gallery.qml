import QtQuick
import QtQuick.Window
import Kavru.Design

// The gallery's frame: the window, the page navigation the driver
// (main.cpp) calls, and what the pages share. The pages are the areas':
// each area's part adds its page files (GalleryPageFiles, in the gallery's
// order), and each file's `list` holds its pages, a Component or
// `{ page, prepare, shown }` each (tests/gallery/gallery_part.h).
// Pages reach the frame as `window`.
Window {
    id: window
    width: 1280
    height: 860
    visible: true
    color: Theme.colors.canvas
    title: "Kavru design gallery"

    property int page: 0
    // Every page in order, as `{ page, prepare, shown }`.
    property var pages: []
    readonly property int pageCount: pages.length
    // Why a page file could not be made (the driver then fails).
    property string failure: ""
    readonly property bool compact: Design.isCompact(width, height)
    // Where the pages open their surfaces (menus, dialogs, toasts).
    readonly property Item anchor: surfaceAnchor
    property var openSurfaces: []
    // The objects made from the page files, kept while the gallery runs.
    property var pageFiles: []

    // Sample data in the variant's language (the components' own texts
    // come from DesignTexts).
    function sample(en, tr) {
        return Theme.language === "tr" ? tr : en
    }

    // Surfaces a page opened, closed before the next page shows.
    function keep(surfaces) {
        openSurfaces = openSurfaces.concat(surfaces)
    }

    Component.onCompleted: {
        const made = []
        const all = []
        for (const url of GalleryPageFiles) {
            const component = Qt.createComponent(url)
            const file = component.status === Component.Ready ? component.createObject(window) : null
            if (!file) {
                window.failure = url + ": " + component.errorString()
                return
            }
            made.push(file)
            for (const entry of file.list)
                all.push(entry.page !== undefined ? entry : { page: entry })
        }
        pageFiles = made
        pages = all
    }

    function showPage(index) {
        for (const s of openSurfaces)
            if (s && s.visible) s.close()
        openSurfaces = []
        Toasts.clear()
        const entry = pages[index]
        if (entry.prepare) {
            // A fresh world, set up once the previous page has gone.
            page = -1
            pendingPage = index
            Qt.callLater(window.showPending)
            return
        }
        page = index
        if (entry.shown)
            entry.shown()
    }

    property int pendingPage: -1
    function showPending() {
        pages[pendingPage].prepare()
        page = pendingPage
    }

    ToastHost {
        anchors.fill: parent
    }

    Item {
        id: surfaceAnchor
        x: 40
        y: 40
        width: 10
        height: 10
    }

    Loader {
        anchors.fill: parent
        sourceComponent: window.page >= 0 && window.page < window.pages.length ? window.pages[window.page].page : null
    }
}
