import QtQuick
import QtTest
import Kavru.Design

// Every view of the module compiles and builds with its defaults, in both
// palettes.
Item {
    id: root
    width: 1024
    height: 768

    TestCase {
        name: "Smoke"
        when: windowShown

        function test_everyViewBuilds_data() {
            const names = ["ActionEntries", "AnchoredPopover", "AppMark", "BotTag",
                "BulkToolbar", "CommunityRoomSheet", "ConfirmBody", "ContextMenuRegion", "ContextPane",
                "ContextPaneHeading", "CountBadge", "DesignDialog", "BottomSheet", "DesignRow", "EmptyState",
                "EnterFiresPrimary", "FaceGutter", "FormDialogActions", "FormDialogFrame", "FurnitureButton",
                "FurnitureGlyph", "FurnitureStrip", "HeaderAction", "IconAvatar", "InitialsAvatar", "KButton",
                "KIcon", "KText", "KTextField", "LiveBadge", "NameFormBody", "NameWithBotMarks", "NoticeBar",
                "NoticeLine", "NoticeStrip", "PaneHeader", "PopoverHeading", "PopoverPadding", "PopoverRow",
                "ReadAllEye", "ReadAllKey", "RoleTag", "RoomHeaderGlyph", "RowActionItem", "RowActionsMenu",
                "SectionLabel", "SegmentedControl", "ShellDestination", "SkeletonRows",
                "SquircleAvatar", "StatusDot", "StyledText", "SwitchedOffMark", "ThreadSignalBubble",
                "ToastHost", "ToastsAbove", "ToolTipLabel", "UserAvatar", "UserIdentity", "UserName",
                "IdentityLines", "FurnitureDoor", "BackSwipeEdge", "KSwitch", "KCheckBox", "KRadioButton",
                "KProgressBar", "KBusyIndicator", "KChip", "KCard", "KListTile", "KFloatingButton", "KDivider",
                "ElevationShadow",
                "ContextMenuSpanArea"]
            return names.map(n => ({ tag: n, name: n }))
        }

        function test_everyViewBuilds(data) {
            const component = Qt.createComponent("qrc:/qt/qml/Kavru/Design/" + data.name + ".qml")
            verify(component.status === Component.Ready, component.errorString())
            for (const dark of [false, true]) {
                Theme.mode = dark ? 2 : 1
                Theme.finishBlend()
                const object = component.createObject(root)
                verify(object !== null, data.name)
                wait(0)
                object.destroy()
            }
            Theme.mode = 0
            Theme.finishBlend()
        }

        function test_surfacesSingleton() {
            verify(Surfaces.dialogComponent !== null)
            compare(Surfaces.isCompactAt(root), false)
        }
    }
}
