import QtQuick
import Kavru.Design

// The design system's pages: identity, rows, strips, and the surfaces with
// a popover and a toast, a row's actions, and a confirmation over a toast.
// Fixed sample data; the names carry markup to show that it is drawn
// literally.
Item {
    id: pages
    readonly property var list: [pageIdentity, pageRows, pageStrips,
        { page: pageSurfaces, shown: pages.showPopover },
        { page: pageSurfaces, shown: () => Qt.callLater(pages.openMenu) },
        { page: pageSurfaces, shown: () => Qt.callLater(pages.openDialog) }]

    // The surfaces page's button that the popover stands under.
    property Item levelButton: null

    function showPopover() {
        if (pages.levelButton && !window.compact)
            Qt.callLater(() => pages.openPopover(pages.levelButton))
        Surfaces.showToast(window.anchor, window.sample("Copied", "Kopyalandı"))
    }

    function openMenu() {
        if (!window.compact)
            window.keep([Surfaces.showRowActions(window.anchor, pages.verbs, { at: Qt.point(window.width - 120, 120) })])
        else
            window.keep([Surfaces.showRowActions(window.anchor, pages.verbs, {})])
    }

    function openPopover(anchor) {
        window.keep([Surfaces.showAnchoredPopover(anchor, popoverBody,
            window.sample("Notifications", "Bildirimler"), 260, {})])
    }

    function openDialog() {
        window.keep([Surfaces.showConfirm(window.anchor, window.sample("Delete “Design <b>team</b>”?", "“Design <b>team</b>” silinsin mi?"),
            window.sample("Everyone loses the channels and their history.", "Herkes kanalları ve geçmişlerini kaybeder."),
            window.sample("Delete server", "Sunucuyu sil"), { typedName: "Design team" })])
        Surfaces.showToast(window.anchor, window.sample("Couldn't update. Try again.", "Güncellenemedi. Tekrar dene."), true)
    }

    readonly property var verbs: [
        { label: window.sample("Mark as read", "Okundu say"), icon: "done" },
        { label: window.sample("Mute", "Sessize al"), icon: "notifications_off", separated: true },
        { label: window.sample("Notifications", "Bildirimler"), icon: "notifications", submenu: () => [] },
        { label: window.sample("Leave group", "Gruptan ayrıl"), icon: "logout", destructive: true },
    ]

    Component {
        id: popoverBody
        PopoverPadding {
            PopoverHeading { text: window.sample("Notify me about", "Bildir") }
            PopoverRow { label: window.sample("All messages", "Tüm mesajlar") }
            PopoverRow { label: window.sample("Only mentions", "Yalnızca bahsetmeler"); selected: true; autofocus: true }
            PopoverRow { label: window.sample("Nothing", "Hiçbir şey"); subtitle: window.sample("Until you turn it back on", "Tekrar açana kadar") }
        }
    }
    Component {
        id: pageIdentity
        Flow {
            padding: 24
            spacing: 24
            Column {
                spacing: 10
                width: 280
                SectionLabel { width: parent.width; text: window.sample("identity", "kimlik"); dense: true }
                Row {
                    spacing: 10
                    InitialsAvatar { name: "Ada Lovelace"; size: 40; presence: "online" }
                    InitialsAvatar { name: "ışık irmak"; size: 40; presence: "away" }
                    InitialsAvatar { name: "<b>Bold</b> Name"; size: 40; presence: "offline" }
                    InitialsAvatar { name: "Gone"; size: 40; deleted: true }
                    SquircleAvatar { name: "Design team"; size: 40 }
                    SquircleAvatar { name: "Kavru HQ"; size: 32 }
                    SquircleAvatar { name: "Şehir"; size: 16 }
                }
                UserIdentity { width: 260; userId: "u-1"; displayName: "Ayşe <i>Yılmaz</i>"; username: "ayse" }
                NameWithBotMarks { name: "Weather"; isBot: true; switchedOff: true }
                Row { spacing: 8; RoleTag { label: "Moderator" } RoleTag { label: "Yönetici" } StatusDot {} }
                Row { spacing: 8; ReadAllEye {} ReadAllKey {} }
                FaceGutter { userId: "u-2"; name: "Bora" }
            }
            Column {
                spacing: 10
                width: 280
                SectionLabel { width: parent.width; text: window.sample("badges and buttons", "rozetler ve düğmeler"); dense: true }
                Row { spacing: 8; CountBadge { count: 0 } CountBadge { count: 7 } CountBadge { count: 99 } CountBadge { count: 1234 } CountBadge { count: 5; tone: "tag" } LiveBadge {} }
                Row { spacing: 12; AppMark { size: 16 } AppMark { size: 24 } AppMark { size: 48; withName: true } }
                KButton { kind: "filled"; text: window.sample("Save", "Kaydet") }
                Row {
                    spacing: 8
                    KButton { kind: "outlined"; text: window.sample("Cancel", "İptal") }
                    KButton { kind: "text"; text: window.sample("Details", "Ayrıntılar") }
                }
                Row {
                    spacing: 8
                    KButton { kind: "danger"; text: window.sample("Delete", "Sil") }
                    KButton { kind: "danger"; text: window.sample("Ban", "Yasakla"); enabled: false }
                    KButton { kind: "icon"; iconName: "more_horiz" }
                }
                KTextField { width: 260; placeholderText: window.sample("Search", "Ara") }
                Row {
                    spacing: 12
                    KSwitch { checked: true }
                    KSwitch {}
                    KCheckBox { checked: true }
                    KCheckBox {}
                    KRadioButton { checked: true }
                    KRadioButton {}
                    KBusyIndicator { running: false }
                }
                KProgressBar { width: 260; value: 0.6 }
                Row { spacing: 8; KChip { label: window.sample("Online", "Çevrimiçi"); selected: true } KChip { label: "Bots" } }
                Row {
                    spacing: 12
                    Column {
                        width: 200
                        KListTile { width: 200; title: window.sample("Devices", "Cihazlar"); subtitle: window.sample("2 signed in", "2 oturum"); iconName: "devices"; selected: true }
                        KDivider { width: 200 }
                        KListTile { width: 200; title: window.sample("Privacy", "Gizlilik"); iconName: "lock" }
                    }
                    KFloatingButton { iconName: "edit"; hoverLabel: window.sample("New chat", "Yeni sohbet") }
                }
                SegmentedControl {
                    options: [{ value: "off", label: window.sample("Off", "Kapalı") },
                              { value: "medium", label: window.sample("Medium", "Orta") },
                              { value: "high", label: window.sample("High", "Yüksek"), pending: true },
                              { value: "max", label: "Max", available: false }]
                    selectedValue: "medium"
                    changeAction: (v) => {}
                }
            }
            Column {
                spacing: 10
                width: 300
                SectionLabel { width: parent.width; text: window.sample("placeholders", "yer tutucular"); dense: true }
                EmptyState {
                    width: 300
                    title: window.sample("No friends yet", "Henüz arkadaş yok")
                    body: window.sample("Add someone by their user name.", "Birini kullanıcı adıyla ekle.")
                    KButton { kind: "filled"; text: window.sample("Add friend", "Arkadaş ekle") }
                }
                SkeletonRows { width: 300; count: 3; dense: true }
                Row {
                    spacing: 8
                    ShellDestination { form: "rail"; label: "Chats"; icon: "chat_bubble_outline"; selected: true; count: 3 }
                    ShellDestination { form: "rail"; label: "Friends"; icon: "group" }
                    ShellDestination { form: "tab"; label: window.sample("Servers", "Sunucular"); icon: "dns"; count: 120 }
                    ShellDestination { form: "tab"; label: "Me"; icon: "person"; selected: true
                                       face: Component { InitialsAvatar { name: "Ada Lovelace"; size: 26 } } }
                }
            }
        }
    }
    Component {
        id: pageRows
        Item {
            Column {
                id: listColumn
                width: window.compact ? window.width : 420
                height: window.height
                PaneHeader {
                    width: parent.width
                    title: window.sample("Conversations", "Sohbetler")
                    subtitle: window.sample("3 unread", "3 okunmamış")
                    scrollSource: rowList
                    HeaderAction { iconName: "search"; label: window.sample("Search", "Ara"); callback: () => {} }
                    HeaderAction { iconName: "group"; label: window.sample("Group info", "Grup bilgisi"); active: true; callback: () => {} }
                }
                ListView {
                    id: rowList
                    width: parent.width
                    height: 360
                    clip: true
                    model: 12
                    delegate: DesignRow {
                        id: designRow
                        required property int index
                        width: rowList.width
                        dense: index % 2 === 0
                        title: ["Ayşe <i>Yılmaz</i>", "Design team", "Bora", "İlker Işık"][index % 4]
                        subtitle: index % 3 === 0 ? "" : window.sample("See you tomorrow", "Yarın görüşürüz")
                        selected: index === 1
                        emphasised: index === 2 ? true : undefined
                        divider: index === 3
                        actions: pages.verbs
                        leading: Component { InitialsAvatar { name: ["Ayşe Yılmaz", "Design team", "Bora", "İlker Işık"][designRow.index % 4]; size: 32; presence: designRow.index === 0 ? "online" : "none" } }
                        trailing: Component { CountBadge { count: designRow.index === 2 ? 4 : 0; visible: count > 0 } }
                    }
                }
                BulkToolbar {
                    width: parent.width
                    count: 2
                    compact: window.compact
                    verbs: [{ label: window.sample("Kick", "At"), icon: "person_remove" }, { label: window.sample("Ban", "Yasakla"), icon: "block" }]
                }
            }
            Column {
                visible: !window.compact
                x: 440
                padding: 16
                spacing: 8
                NoticeStrip { width: 400; text: window.sample("Changes apply at once.", "Değişiklikler hemen uygulanır.") }
            }
            ContextPane {
                visible: !window.compact
                x: window.width - 250
                height: 420
                docked: false
                ContextPaneHeading {
                    width: parent.width
                    title: window.sample("Group info", "Grup bilgisi")
                    subtitle: window.sample("4 members", "4 üye")
                }
            }
        }
    }
    Component {
        id: pageStrips
        Column {
            padding: 24
            spacing: 16
            width: window.width
            NoticeStrip {
                width: Math.min(560, window.width - 48)
                highlighted: true
                icon: "devices"
                text: window.sample("A new device signed in to your account.", "Hesabına yeni bir cihaz giriş yaptı.")
                actionLabel: window.sample("Review", "İncele")
                dismissAction: () => {}
            }
            NoticeBar {
                width: Math.min(560, window.width - 48)
                icon: "wifi_off"
                text: window.sample("No connection", "Bağlantı yok")
                actionLabel: window.sample("Retry", "Tekrar dene")
            }
            NoticeLine { width: Math.min(560, window.width - 48); text: window.sample("Older messages were sent before this device joined.", "Daha eski mesajlar bu cihaz katılmadan önce gönderildi.") }
            Row { spacing: 12; RoomHeaderGlyph { kind: "text" } RoomHeaderGlyph { kind: "secret" } RoomHeaderGlyph { kind: "directOrGroup" } }
            ThreadSignalBubble { width: Math.min(560, window.width - 48); kind: "directOrGroup" }
            ThreadSignalBubble { width: Math.min(560, window.width - 48); kind: "text" }
            FurnitureStrip {
                width: Math.min(560, window.width - 48)
                tapAction: () => {}
                tapHint: "Return to call"
                FurnitureGlyph { icon: "call"; glyphColor: Theme.colors.success; anchors.verticalCenter: parent.verticalCenter }
                StyledText { text: "Ada Lovelace · 12:04"; textStyle: "labelStrong"; anchors.verticalCenter: parent.verticalCenter }
                FurnitureButton { iconName: "mic_off"; tone: "on"; label: "Unmute"; pressAction: () => {}; anchors.verticalCenter: parent.verticalCenter }
                FurnitureButton { iconName: "call_end"; tone: "danger"; label: "Hang up"; pressAction: () => {}; anchors.verticalCenter: parent.verticalCenter }
                FurnitureButton { iconName: "warning"; tone: "caution"; label: "Check"; anchors.verticalCenter: parent.verticalCenter }
            }
            Column {
                spacing: 4
                StyledText { textStyle: "display"; text: "Display Ağ" }
                StyledText { textStyle: "headline"; text: "Headline Işık" }
                StyledText { textStyle: "pageTitle"; text: "Page title Şehir" }
                StyledText { textStyle: "heading"; text: "Heading Ğ" }
                StyledText { textStyle: "dialogTitle"; text: "Dialog title" }
                StyledText { textStyle: "body"; text: "Body: Pijamalı hasta yağız şoföre çabucak güvendi." }
                StyledText { textStyle: "bodyDense"; text: "Body dense: The quick brown fox jumps over the lazy dog." }
                StyledText { textStyle: "caption"; color: Theme.colors.textMuted; text: "Caption 0123456789" }
                StyledText { textStyle: "overline"; color: Theme.colors.textFaint; text: "OVERLINE İSTEKLER" }
            }
        }
    }
    Component {
        id: pageSurfaces
        Item {
            PaneHeader {
                width: parent.width
                title: window.sample("Surfaces", "Yüzeyler")
            }
            DesignRow {
                y: 80
                x: 24
                width: 360
                dense: true
                title: "Design team"
                actions: pages.verbs
            }
            KButton {
                id: levelButton
                x: 24
                y: 140
                kind: "outlined"
                text: window.sample("Notifications", "Bildirimler")
                Component.onCompleted: pages.levelButton = levelButton
            }
            ContextPane {
                visible: !window.compact
                anchors.right: parent.right
                y: 56
                height: parent.height - 56
                docked: true
                ContextPaneHeading { width: parent.width; title: window.sample("Members", "Üyeler") }
            }
        }
    }
}
