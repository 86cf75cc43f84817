import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Account

// The own profile, the cropper, the picture viewer and other users'
// profiles as a person uses them.
Item {
    id: root
    width: 900
    height: 900
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        ProfilePage { anchors.fill: parent }
    }
    Component {
        id: userComponent
        UserProfileScreen { anchors.fill: parent }
    }
    Component {
        id: viewerComponent
        AvatarViewer { anchors.fill: parent }
    }

    TestCase {
        name: "Profile"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() {
            Theme.language = "en"
            Theme.reducedMotion = true
        }

        function openPage(name, bio, friends) {
            const page = createTemporaryObject(pageComponent, root, { facade: ProfileScreens.ownProfile(true) })
            ProfileScreens.rememberSaved(name, bio)
            ProfileScreens.answerMe(name, bio, friends, false)
            tryVerify(() => findChild(page, "display_name_field").visible)
            return page
        }
        function typeInto(field, text) {
            mouseClick(field)
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (let i = 0; i < text.length; ++i) keyClick(text[i])
        }

        function test_countersLimitAndSaveClosesThePage() {
            const page = openPage("Ada", "Hello", 0)
            const field = findChild(page, "display_name_field")
            compare(field.text, "Ada")
            compare(findChild(page, "display_name_counter").text, "3/32")
            compare(findChild(page, "bio_counter").text, "5/190")
            typeInto(field, "  Grace   Hopper ")
            compare(findChild(page, "display_name_counter").text, "12/32")
            typeInto(field, "abcdefghijklmnopqrstuvwxyzabcdefg")
            compare(findChild(page, "display_name_counter").text, "33/32")
            compare(findChild(page, "display_name_counter").color, Theme.colors.danger)
            verify(!findChild(page, "profile-save").enabled)
            typeInto(field, "Grace  Hopper")
            verify(findChild(page, "profile-save").enabled)
            mouseClick(findChild(page, "profile-save"))
            tryCompare(ProfileScreens, "lastUpdate", "{display_name=Grace Hopper}")
            tryVerify(() => findChild(page, "profile-save-busy").visible)
            verify(!field.enabled)
            const pops = ProfileScreens.pops
            ProfileScreens.answerSave(true)
            tryCompare(ProfileScreens, "pops", pops + 1)
        }

        function test_saveWithoutChangesSendsAnEmptyObject() {
            const page = openPage("Ada", "Hello", 0)
            const updates = ProfileScreens.updates
            mouseClick(findChild(page, "profile-save"))
            tryCompare(ProfileScreens, "updates", updates + 1)
            compare(ProfileScreens.lastUpdate, "{}")
            ProfileScreens.answerSave(true)
        }

        function test_discardQuestionOnThePage() {
            const page = openPage("Ada", "Hello", 0)
            typeInto(findChild(page, "display_name_field"), "Edited")
            const pops = ProfileScreens.pops
            mouseClick(findChild(page, "account-back"))
            tryVerify(() => findChild(root.overlay, "profile-discard-cancel") !== null)
            compare(ProfileScreens.pops, pops)
            mouseClick(findChild(root.overlay, "profile-discard-cancel"))
            tryVerify(() => findChild(root.overlay, "profile-discard-cancel") === null)
            compare(findChild(page, "display_name_field").text, "Edited")
            mouseClick(findChild(page, "account-back"))
            tryVerify(() => findChild(root.overlay, "profile-discard-confirm") !== null)
            mouseClick(findChild(root.overlay, "profile-discard-confirm"))
            tryCompare(ProfileScreens, "pops", pops + 1)
            compare(findChild(page, "display_name_field").text, "Ada")
        }

        function test_privacySettingsShowAtOnceAndRevertOnRefusal() {
            const page = openPage("Ada", "Hello", 1)
            compare(findChild(page, "avatar_visibility_line").text,
                    "Your photo, display name, bio and join date are visible to your 1 friend.")
            mouseClick(findChild(page, "avatar_visibility_public"))
            tryCompare(findChild(page, "avatar_visibility_line"), "text",
                       "Your photo, display name, bio and join date are visible to anyone who looks you up.")
            verify(findChild(page, "avatar_visibility_public").checked)
            verify(!findChild(page, "avatar_visibility_friends").checked)
            ProfileScreens.answerVisibility(true)
            tryCompare(ProfileScreens, "settingsSent", ["visibility=public"])

            const offline = findChild(page, "appear_offline_switch")
            verify(!offline.checked)
            mouseClick(offline)
            tryVerify(() => offline.checked)
            ProfileScreens.answerAppearOffline(false)
            tryCompare(offline, "checked", false)
        }

        function test_friendsOnlyWithoutFriendsInTurkish() {
            Theme.language = "tr"
            const page = openPage("Ada", "Hello", 0)
            compare(findChild(page, "avatar_visibility_line").text,
                    "Bunları yalnızca sen görebilirsin — paylaşmak için arkadaş ekle.")
            compare(findChild(page, "avatar_set_button").text, "Fotoğraf ekle")
        }

        function test_settingAPhotoThroughTheCropper() {
            // Closing the used cropper calls nothing on a cropper already gone.
            // With motion on, the dialog closes after the cropper was let go.
            failOnWarning(/cancel/)
            Theme.reducedMotion = false
            const page = openPage("Ada", "Hello", 0)
            ProfileScreens.pickNext(300, 200)
            mouseClick(findChild(page, "avatar_set_button"))
            tryVerify(() => findChild(root.overlay, "avatar_crop_use") !== null)
            const use = findChild(root.overlay, "avatar_crop_use")
            tryVerify(() => use.visible && use.enabled)
            const uploads = ProfileScreens.uploads
            mouseClick(use)
            tryCompare(ProfileScreens, "uploads", uploads + 1)
            tryVerify(() => findChild(root.overlay, "avatar_crop_use") === null)
            tryVerify(() => !findChild(page, "avatar_set_button").enabled)
            ProfileScreens.answerUpload(true, "")
            ProfileScreens.answerMe("Ada", "Hello", 0, true)
            tryCompare(findChild(page, "avatar_set_button"), "text", "Replace photo")
            verify(findChild(page, "avatar_remove_button").visible)
        }

        function test_closingTheCropperWithoutUsingItCancelsIt() {
            failOnWarning(/cancel/)
            Theme.reducedMotion = false
            const page = openPage("Ada", "Hello", 0)
            const uploads = ProfileScreens.uploads
            for (let round = 0; round < 2; ++round) {
                ProfileScreens.pickNext(300, 200)
                mouseClick(findChild(page, "avatar_set_button"))
                tryVerify(() => findChild(root.overlay, "form-dialog-close") !== null)
                mouseClick(findChild(root.overlay, "form-dialog-close"))
                tryVerify(() => findChild(root.overlay, "avatar_crop_use") === null)
                // Cancelled: the photo flow has ended and a new pick opens a new cropper.
                tryVerify(() => findChild(page, "avatar_set_button").enabled)
            }
            compare(ProfileScreens.uploads, uploads)
        }

        function test_anUndecodablePictureOffersNoWayForward() {
            const page = openPage("Ada", "Hello", 0)
            ProfileScreens.pickNext(0, 0)
            const cropper = ProfileScreens.cropper(0, 0)
            tryVerify(() => !cropper.decoding)
            verify(cropper.failed)
        }

        function test_cropperCentresAndZoomsWithinBounds() {
            const cropper = ProfileScreens.cropper(800, 600)
            tryVerify(() => !cropper.decoding)
            cropper.setSide(300)
            compare(cropper.displayWidth, 400)
            compare(cropper.tx, -50)
            cropper.zoom(10, 150, 150)
            compare(cropper.scale, 5)
            cropper.pan(10000, 10000)
            compare(cropper.tx, 0)
            compare(cropper.ty, 0)
        }

        function test_escapeClosesTheViewer() {
            const viewer = createTemporaryObject(viewerComponent, root, { name: "Ada" })
            viewer.open()
            tryCompare(viewer, "activeFocus", true)
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root, "avatar-viewer") === null)
        }

        // ---- other users' profiles

        function openUser(id, fromConversation) {
            return createTemporaryObject(userComponent, root,
                                         { facade: ProfileScreens.userProfile(id, fromConversation) })
        }

        function test_mutualsServersFirstAndRowsBeyond() {
            const screen = openUser("p1", false)
            verify(findChild(screen, "user-profile-dialog"))
            compare(findChild(screen, "user-profile-dialog").width, 560)
            verify(findChild(screen, "user-profile-loading").visible)
            ProfileScreens.answerProfile("p1", "person", 3, 10, 2, 2)
            tryCompare(findChild(screen, "user-profile-name"), "text", "Person p1")
            verify(findChild(screen, "mutual-server-s1"))
            verify(!findChild(screen, "mutuals-more").visible)
            mouseClick(findChild(screen, "mutuals-friends-tab"))
            tryVerify(() => findChild(screen, "mutual-friend-f1") !== null)
            tryCompare(findChild(screen, "mutuals-more"), "text", "and 7 more")
            verify(findChild(screen, "user-profile-message").visible)
        }

        // The strip is accentSoft while no picture is held for the person,
        // and takes the held picture's colour otherwise.
        function test_stripTintFollowsTheHeldPicture() {
            const plain = openUser("p7", false)
            ProfileScreens.answerProfile("p7", "person", 0, 0, 0, 0)
            tryCompare(findChild(plain, "user-profile-name"), "text", "Person p7")
            verify(Qt.colorEqual(findChild(plain, "profile-strip").color, Theme.colors.accentSoft))
            ProfileScreens.holdPicture("p8", "#d02020")
            const pictured = openUser("p8", false)
            const strip = findChild(pictured, "profile-strip")
            verify(!Qt.colorEqual(strip.color, Theme.colors.accentSoft))
            verify(strip.color.r > strip.color.g + 0.1 && strip.color.r > strip.color.b + 0.1, strip.color)
        }

        // A mutual server closes the profile, then goes to the server with
        // its id, name and the member role.
        function test_aMutualServerClosesTheProfileAndOpensTheServer() {
            const screen = openUser("p9", false)
            ProfileScreens.answerProfile("p9", "person", 0, 0, 2, 2)
            tryVerify(() => findChild(screen, "mutual-server-s2") !== null)
            mouseClick(findChild(screen, "mutual-server-s2"))
            compare(ProfileScreens.lastSteps(2), ["pop", "go /servers/s2 [s2, Server 2, member]"])
        }

        function test_aMutualFriendReplacesTheShownUserInPlace() {
            const screen = openUser("p2", false)
            ProfileScreens.answerProfile("p2", "person", 2, 2, 0, 0)
            tryCompare(findChild(screen, "user-profile-name"), "text", "Person p2")
            mouseClick(findChild(screen, "mutuals-friends-tab"))
            tryVerify(() => findChild(screen, "mutual-friend-f2") !== null)
            mouseClick(findChild(screen, "mutual-friend-f2"))
            tryVerify(() => findChild(screen, "user-profile-loading").visible)
            ProfileScreens.answerProfile("f2", "person", 0, 0, 0, 0)
            tryCompare(findChild(screen, "user-profile-name"), "text", "Person f2")
            const pops = ProfileScreens.pops
            mouseClick(findChild(screen, "user-profile-close"))
            compare(ProfileScreens.pops, pops + 1)
        }

        function test_messageLeavesForTheNewChatOrOnlyCloses() {
            const screen = openUser("p3", false)
            ProfileScreens.answerProfile("p3", "person", 0, 0, 0, 0)
            tryVerify(() => findChild(screen, "user-profile-message").visible)
            mouseClick(findChild(screen, "user-profile-message"))
            compare(ProfileScreens.lastLocation, "/chat/new/p3")
            const fromChat = openUser("p4", true)
            ProfileScreens.answerProfile("p4", "person", 0, 0, 0, 0)
            tryVerify(() => findChild(fromChat, "user-profile-message").visible)
            const pops = ProfileScreens.pops
            mouseClick(findChild(fromChat, "user-profile-message"))
            compare(ProfileScreens.pops, pops + 1)
            compare(ProfileScreens.lastLocation, "/chat/new/p3")
        }

        function test_lookupLimitHasNoRetryButOtherFailuresDo() {
            const limited = openUser("p5", false)
            ProfileScreens.failProfile(429, "RATE_LIMITED")
            const notice = findChild(limited, "user-profile-error")
            tryVerify(() => notice.visible)
            compare(notice.text, "Too many profile lookups, try again in a minute")
            compare(notice.actionLabel, "")
            const uncoded = openUser("p6", false)
            ProfileScreens.failProfile(429, "")
            tryCompare(findChild(uncoded, "user-profile-error"), "text", "Couldn't load this profile")
            compare(findChild(uncoded, "user-profile-error").actionLabel, "Retry")
        }

        function test_botsDeletedAndOwnProfiles() {
            const bot = openUser("b1", false)
            ProfileScreens.answerProfile("b1", "bot", 0, 0, 0, 0)
            tryVerify(() => findChild(bot, "user-profile-commands").visible)
            verify(!findChild(bot, "user-profile-message").visible)
            verify(!findChild(bot, "mutuals-tabs").visible)

            const gone = openUser("d1", false)
            ProfileScreens.answerProfile("d1", "deleted", 0, 0, 0, 0)
            tryVerify(() => findChild(gone, "user-profile-deleted").visible)
            verify(!findChild(gone, "user-profile-message").visible)
            verify(!findChild(gone, "user-profile-more").visible)

            ProfileScreens.setSelf("me1")
            const own = openUser("me1", false)
            ProfileScreens.answerProfile("me1", "person", 0, 0, 0, 0)
            tryVerify(() => findChild(own, "user-profile-edit").visible)
            verify(!findChild(own, "mutuals-tabs").visible)
            mouseClick(findChild(own, "user-profile-edit"))
            // The own profile's settings category, in the settings tab on
            // this wide window.
            compare(ProfileScreens.settingsAsks[ProfileScreens.settingsAsks.length - 1], "profile /settings/profile")
            compare(ProfileScreens.lastLocation, "/settings")
            ProfileScreens.setSelf("")
        }

        function test_moreOffersBlockWithItsQuestionThenUnblock() {
            const screen = openUser("p8", false)
            ProfileScreens.answerProfile("p8", "person", 0, 0, 0, 0)
            const more = findChild(screen, "user-profile-more")
            tryVerify(() => more.visible)
            mouseClick(more)
            tryVerify(() => findChild(root.overlay, "row-block") !== null)
            mouseClick(findChild(root.overlay, "row-block"))
            tryVerify(() => findChild(root.overlay, "block-confirm") !== null)
            mouseClick(findChild(root.overlay, "block-confirm"))
            // The block goes out once the question has closed.
            tryVerify(() => { AccountScreens.answerBlock(true); return AccountBlocks.isBlocked("p8") })
            // Blocked: "Message" and "More" stay; "More" now unblocks at once.
            verify(findChild(screen, "user-profile-message").visible)
            tryVerify(() => findChild(root.overlay, "row-block") === null)
            mouseClick(more)
            tryVerify(() => findChild(root.overlay, "row-unblock") !== null)
            mouseClick(findChild(root.overlay, "row-unblock"))
            compare(findChild(root.overlay, "block-confirm"), null)
            tryVerify(() => { AccountScreens.answerBlock(true); return !AccountBlocks.isBlocked("p8") })
        }

        // Where reports can be sent, "More" lists "Report" before the block
        // verb; it opens the report about the shown user.
        function test_moreOffersReportFirstWhereReportsCanBeSent() {
            const plain = openUser("p10", false)
            ProfileScreens.answerProfile("p10", "person", 0, 0, 0, 0)
            tryVerify(() => findChild(plain, "user-profile-more").visible)
            mouseClick(findChild(plain, "user-profile-more"))
            tryVerify(() => findChild(root.overlay, "row-block") !== null)
            compare(findChild(root.overlay, "user-profile-report"), null)
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.overlay, "row-block") === null)

            const screen = createTemporaryObject(userComponent, root,
                                                 { facade: ProfileScreens.reportableUserProfile("p11") })
            ProfileScreens.answerProfile("p11", "person", 0, 0, 0, 0)
            const more = findChild(screen, "user-profile-more")
            tryVerify(() => more.visible)
            mouseClick(more)
            tryVerify(() => findChild(root.overlay, "user-profile-report") !== null)
            const report = findChild(root.overlay, "user-profile-report")
            const block = findChild(root.overlay, "row-block")
            verify(report.mapToItem(null, 0, 0).y < block.mapToItem(null, 0, 0).y)
            const reports = ProfileScreens.reportsAsked.length
            mouseClick(findChild(root.overlay, "user-profile-report"))
            // The verb runs once the menu has closed.
            tryVerify(() => ProfileScreens.reportsAsked.length === reports + 1)
            compare(ProfileScreens.reportsAsked[reports], "person, Person p11, p11, user_p11")
            tryVerify(() => findChild(root.overlay, "user-profile-report") === null)
        }

        function test_escapeAndTheScrimCloseTheDialog() {
            const screen = openUser("p9", false)
            ProfileScreens.answerProfile("p9", "person", 0, 0, 0, 0)
            screen.forceActiveFocus()
            const pops = ProfileScreens.pops
            keyClick(Qt.Key_Escape)
            compare(ProfileScreens.pops, pops + 1)
            mouseClick(screen, 5, 5)
            compare(ProfileScreens.pops, pops + 2)
            const dialog = findChild(screen, "user-profile-dialog")
            mouseClick(dialog, dialog.width / 2, dialog.height - 5)
            compare(ProfileScreens.pops, pops + 2)
        }

        function test_compactWindowShowsAPage() {
            const screen = createTemporaryObject(userComponent, root, {
                facade: ProfileScreens.userProfile("p7", false), width: 400, height: 700 })
            screen.anchors.fill = undefined
            screen.width = 400
            tryVerify(() => findChild(screen, "user-profile-page") !== null)
            verify(findChild(screen, "user-profile-back"))
            ProfileScreens.answerProfile("p7", "person", 0, 0, 0, 0)
        }
    }
}
