import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// A stack of pages with the desktop's fade-forward transition: the new page
// fades in while moving a short way in from the right, the page below fades
// out moving a short way to the left; going back plays it in reverse. With
// reduced motion pages change at once.
T.StackView {
    id: stack

    readonly property int transitionMs: Theme.reducedMotion ? 0 : 300
    readonly property real shift: 48

    component Fade: NumberAnimation {
        property: "opacity"
        duration: stack.transitionMs
        easing.type: Easing.OutCubic
    }
    component Slide: NumberAnimation {
        property: "x"
        duration: stack.transitionMs
        easing.type: Easing.OutCubic
    }

    pushEnter: Transition {
        enabled: !Theme.reducedMotion
        Fade { from: 0; to: 1 }
        Slide { from: stack.shift; to: 0 }
    }
    pushExit: Transition {
        enabled: !Theme.reducedMotion
        Fade { from: 1; to: 0 }
        Slide { from: 0; to: -stack.shift }
    }
    popEnter: Transition {
        enabled: !Theme.reducedMotion
        Fade { from: 0; to: 1 }
        Slide { from: -stack.shift; to: 0 }
    }
    popExit: Transition {
        enabled: !Theme.reducedMotion
        Fade { from: 1; to: 0 }
        Slide { from: 0; to: stack.shift }
    }
    replaceEnter: pushEnter
    replaceExit: pushExit
}
