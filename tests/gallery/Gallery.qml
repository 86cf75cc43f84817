import QtQuick
import QtQuick.Window
import Kavru.Design
import Kavru.Shell
import Kavru.Account
import Kavru.App
import Kavru.Emoji
import Kavru.Composer
import Kavru.Forwarding
import Kavru.MediaViews
import Kavru.Thread
import Kavru.Groups
import Kavru.Conversations
import Kavru.Chat

// The pages of the gallery. Fixed sample data; the names carry markup to
// show that it is drawn literally.
Window {
    id: window
    width: 1280
    height: 860
    visible: true
    color: Theme.colors.canvas
    title: "Kavru design gallery"

    property int page: 0
    // Each area's pages, one line per area (trailing commas welcome).
    readonly property var areaPageLists: [
        accountPages,
        forwardingPages.list,
        threadPages,
        mediaViewsPages.pages,
        groupsPages,
        conversationsPages,
        chatGallery.all,
        chatRowsGallery.all,
        chatAttachGallery.all,
        threadMentionPages,
    ]
    readonly property var areaPages: areaPageLists.reduce((all, list) => all.concat(list), [])
    readonly property int pageCount: 21 + areaPages.length
    readonly property bool compact: Design.isCompact(width, height)
    property var openSurfaces: []

    // Sample data in the variant's language (the components' own texts
    // come from DesignTexts).
    function sample(en, tr) {
        return Theme.language === "tr" ? tr : en
    }

    function showPage(index) {
        for (const s of openSurfaces)
            if (s && s.visible) s.close()
        openSurfaces = []
        Toasts.clear()
        if (index >= 8 && index <= 12) {
            // The router's pages: a fresh world, set up before the page shows.
            page = -1
            pendingPage = index
            Qt.callLater(window.showPending)
            return
        }
        page = index
        if (index === 3)
            Surfaces.showToast(surfaceAnchor, window.sample("Copied", "Kopyalandı"))
        if (index === 4)
            Qt.callLater(openMenu)
        if (index === 5)
            Qt.callLater(openDialog)
        if (index === 18)
            Qt.callLater(openReactors)
        if (index === 20)
            Qt.callLater(openMessageMenu)
    }

    function openReactors() {
        openSurfaces = [Emoji.showReactors(surfaceAnchor, (id) => window.sampleName(id), "me", [
            { emoji: "👍", count: 3, userIds: ["me", "u1", "u2"] },
            { emoji: "❤️", count: 1, userIds: ["u3"] },
            { emoji: "🎉", count: 12, userIds: [] },
        ])]
    }

    function sampleName(id) {
        const names = { u1: "Ayşe Yılmaz", u2: "Kemal <b>Demir</b>", u3: "Işıl Çelik", u4: "Jordan Lee" }
        return names[id] || id
    }

    property int pendingPage: -1
    function showPending() {
        prepareNavigation(pendingPage)
        page = pendingPage
    }

    function prepareNavigation(index) {
        Navigation.reset()
        if (index === 12) return  // the launch page
        Navigation.signIn("u-5f2c9a17d04e", window.sample("deniz", "deniz"))
        Navigation.setBadges(3, 2)
        Navigation.setServers([window.sample("Design <b>team</b>", "Tasarım <b>ekibi</b>"), "Kavru", "Çay ocağı"])
        if (index === 10) Navigation.go("/settings")
        if (index === 11) Navigation.go("/settings/nowhere")
    }

    function openMenu() {
        const surfaces = []
        if (!window.compact)
            surfaces.push(Surfaces.showRowActions(surfaceAnchor, window.verbs, { at: Qt.point(window.width - 120, 120) }))
        else
            surfaces.push(Surfaces.showRowActions(surfaceAnchor, window.verbs, {}))
        openSurfaces = surfaces
    }

    function openPopover(anchor) {
        openSurfaces = openSurfaces.concat([Surfaces.showAnchoredPopover(anchor, popoverBody,
            window.sample("Notifications", "Bildirimler"), 260, {})])
    }

    function openDialog() {
        const surfaces = []
        surfaces.push(Surfaces.showConfirm(surfaceAnchor, window.sample("Delete “Design <b>team</b>”?", "“Design <b>team</b>” silinsin mi?"),
            window.sample("Everyone loses the channels and their history.", "Herkes kanalları ve geçmişlerini kaybeder."),
            window.sample("Delete server", "Sunucuyu sil"), { typedName: "Design team" }))
        Surfaces.showToast(surfaceAnchor, window.sample("Couldn't update. Try again.", "Güncellenemedi. Tekrar dene."), true)
        openSurfaces = surfaces
    }

    readonly property var verbs: [
        { label: window.sample("Mark as read", "Okundu say"), icon: "done" },
        { label: window.sample("Mute", "Sessize al"), icon: "notifications_off", separated: true },
        { label: window.sample("Notifications", "Bildirimler"), icon: "notifications", submenu: () => [] },
        { label: window.sample("Leave group", "Gruptan ayrıl"), icon: "logout", destructive: true },
    ]

    ToastHost {
        anchors.fill: parent
    }
    ForwardingPages { id: forwardingPages }

    Component {
        id: popoverBody
        PopoverPadding {
            PopoverHeading { text: window.sample("Notify me about", "Bildir") }
            PopoverRow { label: window.sample("All messages", "Tüm mesajlar") }
            PopoverRow { label: window.sample("Only mentions", "Yalnızca bahsetmeler"); selected: true; autofocus: true }
            PopoverRow { label: window.sample("Nothing", "Hiçbir şey"); subtitle: window.sample("Until you turn it back on", "Tekrar açana kadar") }
        }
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
        sourceComponent: window.page < 0 ? null
                         : [pageIdentity, pageRows, pageStrips, pageSurfaces, pageSurfaces, pageSurfaces,
                            pageSuspended, pageSuspendedSigningOut, pageRouter, pageCommandMenu, pageRouter,
                            pageRouter, pageRouter, pageLaunch, pageStartupError, pageUpdate, pageEmojiPicker,
                            pageEmojiTones, pageReactions, pageComposer, pageComposer].concat(window.areaPages)[window.page]
    }

    // The router's pages and the signed-in shell over fakes (Navigation):
    // the shell, its command menu, the settings placeholder, not-found and
    // the launch page.
    Component {
        id: pageRouter
        RouterView { router: Navigation.router }
    }
    Component {
        id: pageCommandMenu
        Item {
            RouterView { anchors.fill: parent; router: Navigation.router }
            CommandMenu {
                anchors.fill: parent
                compact: window.compact
                menu: Navigation.commandMenu(window.sample("a", "a"), Theme.language)
            }
        }
    }

    MediaViewsGalleryPages { id: mediaViewsPages }
    GroupsPages { id: groupsGallery }
    readonly property var groupsPages: groupsGallery.all
    ConversationsPages { id: conversationsGallery }
    ChatGalleryPages { id: chatRowsGallery }
    ChatAttachPages { id: chatAttachGallery }
    readonly property var conversationsPages: conversationsGallery.all
    ChatPages { id: chatGallery; compact: window.compact }

    // The account screens, each over fakes (AccountScreens), in their
    // notable states.
    // The thread's rows and attachment tiles (ThreadTestbed fakes the media).
    readonly property var threadPages: [pageThread, pageAttachments]
    // A channel thread's messages with mention chips.
    readonly property var threadMentionPages: [pageThreadMentions]
    Component { id: pageThreadMentions; GalleryMentions { width: window.width; height: window.height; compact: window.compact } }
    Component { id: pageThread; GalleryThread { width: window.width; height: window.height; compact: window.compact } }
    Component { id: pageAttachments; GalleryAttachments { width: window.width; height: window.height; compact: window.compact } }

    readonly property var accountPages: [accountSignInExpired, accountSignInWait, accountSignInSuspended,
        accountPicker, accountCheckEmailWrong, accountCheckEmailGone, accountCreateErrors, accountCreatePending,
        accountForgotWait, accountReset, accountResetCancelled, accountChangeBlocked, accountDevices, accountBlocked]
        .concat(window.profilePages, moreAccountPages.list)
    AccountGalleryPages { id: moreAccountPages }
    // The sign-in screen is the first one; create account stands over it.
    Component {
        id: accountSignInExpired
        SignInScreen {
            facade: AccountScreens.signIn("SESSION_EXPIRED", "")
            Component.onCompleted: AccountScreens.setStackDepth(1)
        }
    }
    Component {
        id: accountSignInWait
        SignInScreen {
            facade: AccountScreens.refusedSignIn("DEVICE_REVOKED", "RATE_LIMITED", '{"retry_after_seconds": 3725}')
            Component.onCompleted: AccountScreens.setStackDepth(1)
        }
    }
    Component {
        id: accountSignInSuspended
        SignInScreen {
            facade: AccountScreens.refusedSignIn("", "ACCOUNT_SUSPENDED", '{"reason": "Spam sent to many members"}')
            Component.onCompleted: AccountScreens.setStackDepth(1)
        }
    }
    Component {
        id: accountPicker
        DevicePickerScreen { facade: AccountScreens.refusedPicker("REVOKE_DEVICE_INVALID", "{}") }
    }
    Component {
        id: accountCheckEmailWrong
        CheckEmailScreen { facade: AccountScreens.refusedCode("VERIFY_CODE_WRONG", '{"attempts_remaining": 2}') }
    }
    Component {
        id: accountCheckEmailGone
        CheckEmailScreen { facade: AccountScreens.refusedCode("VERIFY_CODE_DESTROYED", "{}") }
    }
    Component {
        id: accountCreateErrors
        CreateAccountScreen {
            facade: AccountScreens.refusedSignUp("", "{}")
            Component.onCompleted: AccountScreens.setStackDepth(2)
        }
    }
    Component {
        id: accountCreatePending
        CreateAccountScreen {
            facade: AccountScreens.refusedSignUp("USERNAME_PENDING", '{"retry_after_seconds": 540}')
            Component.onCompleted: AccountScreens.setStackDepth(2)
        }
    }
    Component {
        id: accountForgotWait
        ForgotPasswordScreen { facade: AccountScreens.refusedForgot("FORGOT_COOLDOWN", '{"retry_after_seconds": 45}') }
    }
    Component {
        id: accountReset
        ResetPasswordScreen { facade: AccountScreens.refusedReset("RESET_CODE_WRONG", '{"attempts_remaining": 3}') }
    }
    Component {
        id: accountResetCancelled
        ResetPasswordScreen { facade: AccountScreens.refusedReset("RESET_CODE_DESTROYED", "{}") }
    }
    Component {
        id: accountChangeBlocked
        ChangePasswordScreen { facade: AccountScreens.refusedChange("PASSWORD_BLOCKED", '{"retry_after_seconds": 120}') }
    }
    Component {
        id: accountBlocked
        Item {
            BlockedUsersScreen { width: parent.width; height: parent.height - banner.height; facade: AccountScreens.plainPage() }
            BlockedBanner { id: banner; y: parent.height - height; width: parent.width; userId: "u1"; username: "ayse_y"; wide: !window.compact }
        }
    }
    Component {
        id: accountDevices
        DeviceListScreen { facade: AccountScreens.listedDevices(4, 5) }
    }

    // The own profile (clean, edited, saving, over its limits), other users'
    // profiles (a friend with mutuals, a stranger, a bot), the cropper and
    // the picture viewer, over fakes (ProfileScreens).
    readonly property var profilePages: [profileClean, profileDirty, profileSaving, profileLimits, profileFriend,
        profileStranger, profileBot, profileCropper, profileViewer]
    Component {
        id: profileClean
        ProfilePage {
            facade: ProfileScreens.ownProfile(true)
            Component.onCompleted: ProfileScreens.answerMe(window.sample("Ada Lovelace", "Ayşe Yılmaz"),
                window.sample("Writes about engines and <b>poems</b>.", "Motorlar ve <b>şiirler</b> üzerine yazar."), 3, false)
        }
    }
    Component {
        id: profileDirty
        ProfilePage {
            facade: ProfileScreens.ownProfile(true)
            Component.onCompleted: {
                ProfileScreens.answerMe("Ada Lovelace", "Hello", 1, true)
                facade.nameText = "Ada King"
            }
        }
    }
    Component {
        id: profileSaving
        ProfilePage {
            facade: ProfileScreens.ownProfile(true)
            Component.onCompleted: {
                ProfileScreens.answerMe("Ada Lovelace", "Hello", 0, true)
                facade.nameText = "Ada King"
                facade.save()
            }
        }
    }
    Component {
        id: profileLimits
        ProfilePage {
            facade: ProfileScreens.ownProfile(true)
            Component.onCompleted: ProfileScreens.answerMe("Ada Augusta King, Countess of Lovelace",
                "x".repeat(120) + " " + "y".repeat(75), 12, true)
        }
    }
    Component {
        id: profileFriend
        UserProfileScreen {
            facade: ProfileScreens.userProfile("g1", false)
            Component.onCompleted: {
                ProfileScreens.holdPicture("g1", "#3f8f6b")
                ProfileScreens.answerProfile("g1", "person", 3, 10, 2, 5)
            }
        }
    }
    Component {
        id: profileStranger
        UserProfileScreen {
            facade: ProfileScreens.userProfile("g2", false)
            Component.onCompleted: ProfileScreens.answerProfile("g2", "person", 0, 0, 0, 0)
        }
    }
    Component {
        id: profileBot
        UserProfileScreen {
            facade: ProfileScreens.userProfile("g3", false)
            Component.onCompleted: ProfileScreens.answerProfile("g3", "bot", 0, 0, 0, 0)
        }
    }
    Component {
        id: profileCropper
        Rectangle {
            color: Theme.colors.canvas
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(480, parent.width)
                height: cropperBody.height + 24
                radius: 12
                color: Theme.colors.surfaceRaised
                PictureCropper {
                    id: cropperBody
                    width: parent.width
                    cropper: ProfileScreens.decodedCropper(1200, 800)
                }
            }
        }
    }
    Component {
        id: profileViewer
        AvatarViewer {
            name: "Ada Lovelace"
            bytes: ProfileScreens.pictureBytes(512, 512)
            Component.onCompleted: open()
        }
    }

    // The emoji picker (open, and with its tone row) and the reactions,
    // over fakes (EmojiTestbed).
    Component {
        id: pageEmojiPicker
        Item {
            Rectangle {
                x: window.compact ? 0 : 40
                y: window.compact ? parent.height - height : 40
                width: window.compact ? parent.width : 352
                height: picker.height
                color: Theme.colors.surfaceRaised
                border.color: Theme.colors.border
                radius: window.compact ? 0 : 12
                EmojiPicker {
                    id: picker
                    width: parent.width
                    compact: window.compact
                    windowHeight: window.height
                    facade: EmojiTestbed.picker(picker, false)
                }
            }
        }
    }
    Component {
        id: pageEmojiTones
        Item {
            Rectangle {
                x: window.compact ? 0 : 40
                y: window.compact ? parent.height - height : 40
                width: window.compact ? parent.width : 352
                height: tonePicker.height
                color: Theme.colors.surfaceRaised
                border.color: Theme.colors.border
                radius: window.compact ? 0 : 12
                EmojiPicker {
                    id: tonePicker
                    width: parent.width
                    compact: window.compact
                    windowHeight: window.height
                    facade: EmojiTestbed.picker(tonePicker, false)
                    Component.onCompleted: {
                        facade.chooseTone("mediumDark")
                        facade.toggleToneRow()
                    }
                }
            }
        }
    }
    Component {
        id: pageReactions
        Column {
            x: 40
            y: 200
            spacing: 16
            width: parent.width - 80
            StyledText { textStyle: "smallStrong"; text: window.sample("A conversation message", "Bir sohbet mesajı") }
            ReactionChips {
                width: parent.width
                choice: EmojiTestbed.choice(0, true, false, { "👍": ["me", "u1", "u2"], "❤️": ["u3"], "😂": ["u1"] }, window)
                nameOf: (id) => window.sampleName(id)
            }
            StyledText { textStyle: "smallStrong"; text: window.sample("Twenty reactions: full", "Yirmi tepki: dolu") }
            ReactionChips {
                width: Math.min(parent.width, 520)
                choice: EmojiTestbed.choice(20, true, true, {}, window)
                nameOf: (id) => window.sampleName(id)
            }
            StyledText { textStyle: "smallStrong"; text: window.sample("Quick reactions", "Hızlı tepkiler") }
            QuickReactionsRow {
                choice: EmojiTestbed.choice(0, true, false, { "❤️": ["me"] }, window)
            }
        }
    }


    // A message's full menu over a thread selection that touches it: a menu
    // at the pointer on a medium window, a sheet on a compact one.
    function openMessageMenu() {
        const row = galleryThreadRow
        if (!row)
            return
        const actions = MessageMenus.of(row, {
            key: "g1", copyText: "x", reply: () => {}, edit: () => {}, forward: () => {}, remove: () => {}
        })
        openSurfaces = [MessageMenus.showMessageActions(row, actions, window.compact ? null : Qt.point(420, 420))]
    }
    property Item galleryThreadRow: null

    // The composer in its states, and a thread with a selection and mention
    // chips.
    Component {
        id: pageComposer
        Column {
            padding: 24
            spacing: 16
            width: window.width
            readonly property real boxWidth: Math.min(640, window.width - 48)
            ThreadSelectionArea {
                id: galleryArea
                width: parent.boxWidth
                height: 150
                Component.onCompleted: {
                    selection.setRows(["g0", "g1", "g2"], [thread.texts[0], thread.texts[1], thread.texts[2]])
                    selection.start("g0", 6)
                    selection.extend("g2", 9)
                }
                Column {
                    id: thread
                    width: parent.width
                    spacing: 6
                    readonly property var texts: [
                        window.sample("Shipping the <b>release</b> today", "Sürümü bugün <b>yayınlıyoruz</b>"),
                        window.sample("Great, I'll update the notes.", "Harika, notları güncelliyorum."),
                        window.sample("Thanks everyone!", "Herkese teşekkürler!")]
                    Repeater {
                        model: 3
                        MessageHoverBar {
                            id: hoverRow
                            required property int index
                            width: thread.width
                            held: hoverRow.index === 1 && !window.compact
                            highlighted: hoverRow.index === 2
                            actions: () => MessageMenus.of(hoverRow, { key: "g" + hoverRow.index, copyText: thread.texts[hoverRow.index], reply: () => {}, react: () => {} })
                            Component.onCompleted: if (hoverRow.index === 1) window.galleryThreadRow = hoverRow
                            MessageSelection {
                                x: 12
                                width: thread.width - 24
                                selectionKey: "g" + hoverRow.index
                                selection: galleryArea.selection
                                text: thread.texts[hoverRow.index]
                            }
                        }
                    }
                    MessageTime { time: new Date(2026, 2, 1, 14, 5); mark: window.sample("edited", "düzenlendi") }
                }
            }
            DesignComposer {
                width: parent.boxWidth
                controller: ComposerController { Component.onCompleted: setValue(window.sample("Sounds good @everyone", "Olur @everyone"), 0, 0); mayMentionEveryone: true }
                hint: window.sample("Message Design team", "Design team'e mesaj")
                showAttach: true
                attachTooltip: window.sample("Attach", "Ekle")
                bar: Component { ComposerBar { text: window.sample("Replying to Ada Lovelace: Shipping the release today", "Ada Lovelace'a yanıt: Sürümü bugün yayınlıyoruz") } }
            }
            DesignComposer {
                width: parent.boxWidth
                controller: ComposerController { Component.onCompleted: setValue(window.sample("Shipping the release tomorrow", "Sürümü yarın yayınlıyoruz"), 0, 0) }
                hint: window.sample("Message Design team", "Design team'e mesaj")
                bar: Component { EditingBar {} }
            }
            DesignComposer {
                width: parent.boxWidth
                controller: ComposerController { Component.onCompleted: setValue(window.sample("One more thing", "Bir şey daha"), 0, 0) }
                hint: window.sample("Message Design team", "Design team'e mesaj")
                notice: ComposerTexts.slowDown
            }
            DesignComposer {
                width: parent.boxWidth
                enabled: false
                controller: ComposerController {}
                hint: window.sample("Message the whole design team about the release", "Sürüm hakkında tüm tasarım ekibine mesaj")
                shorterHints: [window.sample("Message", "Mesaj")]
            }
        }
    }

    // The shell's screens, each over fakes (ShellScreens).
    Component {
        id: pageSuspended
        SuspendedScreen { facade: ShellScreens.suspended("Repeated spam reports from several members", false) }
    }
    Component {
        id: pageSuspendedSigningOut
        SuspendedScreen { facade: ShellScreens.suspended("", true) }
    }

    // The program's own pages (AppScreens fakes the host's updater).
    Component {
        id: pageLaunch
        LaunchPage { route: ({ theme: Theme }) }
    }
    Component {
        id: pageStartupError
        StartupErrorPage {
            colors: Theme.colors
            dark: Theme.dark
            title: window.sample("Kavru couldn't start", "Kavru başlatılamadı")
            step: window.sample("Step: database", "Adım: database")
            error: "file is not a database (26) in: PRAGMA journal_mode = WAL"
            quitText: window.sample("Quit", "Çık")
        }
    }
    Component {
        id: pageUpdate
        Item {
            // The service requires 2.4.0 (the page, as Linux shows it) and
            // a host has downloaded it (the card above).
            UpdatePage {
                anchors.fill: parent
                facade: AppScreens.page("2.4.0", "https://kavru.app/download")
            }
            UpdatePrompt {
                anchors.fill: parent
                facade: AppScreens.readyPrompt("2.4.0")
            }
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
                        actions: window.verbs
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
            SettingsSplit {
                visible: !window.compact
                x: 440
                width: window.width - 440 - 260
                height: 420
                title: window.sample("Settings", "Ayarlar")
                initialId: "voice"
                categories: [
                    { id: "profile", label: window.sample("Profile", "Profil"), icon: "person", page: settingsPage },
                    { id: "devices", label: window.sample("Devices", "Cihazlar"), icon: "devices", note: window.sample("2 signed in", "2 oturum"), page: settingsPage },
                    { id: "voice", label: window.sample("Voice", "Ses"), icon: "mic", group: window.sample("Application", "uygulama"), page: settingsPage },
                    { id: "appearance", label: window.sample("Appearance", "Görünüm"), icon: "palette", group: window.sample("Application", "uygulama"), page: settingsPage },
                ]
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
            Component {
                id: settingsPage
                Column {
                    padding: 16
                    spacing: 8
                    NoticeStrip { width: 400; text: window.sample("Changes apply at once.", "Değişiklikler hemen uygulanır.") }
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
                actions: window.verbs
            }
            KButton {
                id: levelButton
                x: 24
                y: 140
                kind: "outlined"
                text: window.sample("Notifications", "Bildirimler")
                Component.onCompleted: if (window.page === 3 && !window.compact) Qt.callLater(() => window.openPopover(levelButton))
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
