pragma Singleton
import QtQuick

// The photos that can fly into the photo viewer, by their hero tag (the
// local file they show), and the one flying now. A tile's photo hides while
// it flies; the viewer asks where it sits to fly from it and back to it.
QtObject {
    property var heroes: ({})
    // The tag of the photo in flight, "" when none.
    property string flying: ""

    function add(tag, hero) {
        if (tag.length > 0)
            heroes[tag] = hero
    }
    function remove(tag, hero) {
        if (heroes[tag] === hero)
            delete heroes[tag]
    }
    // The hero shown under `tag`, or null (none, or not on screen).
    function find(tag) {
        const hero = heroes[tag]
        if (!hero || !hero.visible || !hero.Window.window || hero.width <= 0 || hero.height <= 0)
            return null
        return hero
    }
}
