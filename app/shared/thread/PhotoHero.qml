import QtQuick

// A photo that flies into the photo viewer under `tag` (the local file it
// shows); `radius` is its corner radius where it sits. It hides while the
// photo flies, so that only the flying one is seen.
Item {
    id: hero
    property string tag: ""
    property real radius: 0
    readonly property bool inFlight: tag.length > 0 && PhotoHeroes.flying === tag
    property string registered: ""
    opacity: inFlight ? 0 : 1

    function register() {
        PhotoHeroes.remove(registered, hero)
        registered = tag
        PhotoHeroes.add(tag, hero)
    }
    onTagChanged: register()
    Component.onCompleted: register()
    Component.onDestruction: PhotoHeroes.remove(registered, hero)
}
