import QtQuick
import Kavru.Design
import Kavru.Forwarding

// The gallery's forwarding pages: the forward picker with a photo and two
// choices, a forward in progress, the report sheet with its evidence and a
// reason chosen, and the feedback sheet. Each page opens its surface when
// shown and closes it when it goes.
QtObject {
    id: pages
    readonly property var list: [picker, progress, report, feedback]

    component SurfacePage: Item {
        property var surface: null
        Component.onDestruction: if (surface && surface.visible) surface.close()
    }

    property Component picker: Component {
        SurfacePage {
            id: page
            Component.onCompleted: {
                ForwardingScene.fillLists(4)
                ForwardingScene.fillThread(3, 3)
                Forwarding.storedMessageFlow("m3", function(flow) {
                    flow.picker.selection.toggle("c-2")
                    flow.picker.selection.toggle("ch-general")
                    page.surface = Surfaces.showAdaptiveSheet(page, ForwardingDoors.pickerBody, {
                        properties: { flow: flow, inDialog: !Surfaces.isCompactAt(page) },
                        maxWidth: 520,
                        scrollable: false
                    })
                })
            }
        }
    }

    property Component progress: Component {
        SurfacePage {
            id: page
            Component.onCompleted: {
                ForwardingScene.fillLists(4)
                const flow = ForwardingScene.stalledForward(Forwarding)
                page.surface = Surfaces.showDesignDialog(page, ForwardingDoors.progressBody, {
                    properties: { flow: flow },
                    barrierDismissible: false,
                    width: 320
                })
            }
        }
    }

    property Component report: Component {
        SurfacePage {
            id: page
            Component.onCompleted: {
                ForwardingScene.fillThread(6, 4)
                Forwarding.storedMessageReport("m6", "direct", function(form) {
                    form.reason = "harassment"
                    page.surface = Surfaces.showAdaptiveSheet(page, ForwardingDoors.reportBody, {
                        properties: { form: form },
                        maxWidth: 480,
                        scrollable: false
                    })
                })
            }
        }
    }

    property Component feedback: Component {
        SurfacePage {
            id: page
            Component.onCompleted: {
                const form = Forwarding.feedbackForm()
                form.type = "idea"
                page.surface = Surfaces.showAdaptiveSheet(page, ForwardingDoors.feedbackBody, {
                    properties: { form: form },
                    maxWidth: 480,
                    scrollable: false
                })
            }
        }
    }
}
