pragma Singleton
import QtQuick
import Kavru.Theme

// Picks the text of the view language from an English and Turkish pair:
// Texts.pick("LIVE", "CANLI"). A binding that calls it follows language
// changes (it reads Theme.turkish).
QtObject {
    function pick(en, tr) {
        return Theme.turkish ? tr : en
    }
}
