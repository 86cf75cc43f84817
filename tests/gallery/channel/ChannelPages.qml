import QtQuick
import Kavru.Design
import Kavru.Channel

// The text channel's gallery pages: the page (its header's bell included)
// with one row of each look
// (others, own, edited, deleted, a mention answering the user, a bot's
// arrival, a failed and a pending send), an empty channel, the placeholder
// rows of a channel loading, a first load that failed, the slash menu, the
// mention picker, a command form and its member picker over the page, and
// the page with reactions, a reply being written, a bot's private answer
// and the lines of commands in flight, two of them ended; pictures: one
// from someone else waiting to be downloaded, one of the user's uploading.
Item {
    id: pages
    readonly property var list: [fresh(rows), fresh(empty), fresh(loading), fresh(failed),
                                 fresh(slashMenu), fresh(mentionPicker), fresh(commandForm), fresh(memberPicker),
                                 fresh(answers), fresh(pictures)]

    // Each page opens its channel after the previous page's have closed.
    function fresh(page) { return { page: page, prepare: function() { ChannelScreens.close() } } }

    Component {
        id: rows
        ChannelPage { facade: ChannelScreens.open({ sampler: true, levels: true, manage: true }) }
    }
    Component {
        id: empty
        ChannelPage { facade: ChannelScreens.open({ count: 0 }) }
    }
    Component {
        id: loading
        ChannelPage {
            id: loadingPage
            facade: ChannelScreens.open({ hold: true })
            // The placeholder as it stands once its short wait has passed.
            Component.onCompleted: {
                const skeleton = pages.find(loadingPage, "channel-skeleton")
                if (skeleton) skeleton.shown = true
            }
        }
    }
    Component {
        id: failed
        ChannelPage { facade: ChannelScreens.open({ fail: true }) }
    }

    // The composer holding `text`, caret at its end.
    function typed(facade, text) {
        facade.composer.controller.setValue(text, text.length, text.length)
        return facade
    }
    // The slash menu over every bot's commands, a bot switched off and one
    // offline; the mention picker after "@"; the command form of a vote
    // with its optional blanks shown and a member picked.
    Component {
        id: slashMenu
        ChannelPage { facade: pages.typed(ChannelScreens.open({ sampler: true, commands: true }), "/") }
    }
    Component {
        id: mentionPicker
        ChannelPage { facade: pages.typed(ChannelScreens.open({ sampler: true, commands: true }), "Thanks @i") }
    }
    Component {
        id: commandForm
        ChannelPage {
            id: formPage
            facade: pages.typed(ChannelScreens.open({ sampler: true, commands: true }), "/vote Where do we eat on Friday?")
            Component.onCompleted: {
                const form = formPage.facade.popups.form
                if (!form)
                    return
                form.showMore()
                ChannelScreens.pickInForm("who", 0)
            }
        }
    }

    Component {
        id: pictures
        ChannelPage {
            id: picturesPage
            facade: ChannelScreens.open({ pictures: true, mayAttach: true })
            Component.onCompleted: ChannelScreens.postPicture("Team lunch on Friday")
        }
    }

    // The member picker of a command blank, with its search.
    Component {
        id: memberPicker
        ChannelPage {
            id: pickerPage
            facade: pages.typed(ChannelScreens.open({ sampler: true, commands: true }), "/vote Lunch?")
            Component.onCompleted: Qt.callLater(function() {
                if (pickerPage.facade.popups.form)
                    pickerPage.facade.popups.form.openPicker("who")
            })
        }
    }

    function find(item, name) {
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = pages.find(item.children[i], name)
            if (found) return found
        }
        return null
    }

    Component {
        id: answers
        ChannelPage {
            facade: {
                const facade = ChannelScreens.open({ sampler: true, askers: true, commands: true, levels: true })
                // The first two commands went unanswered; a third still waits.
                ChannelScreens.advance(15000)
                ChannelScreens.commandSent("c3", "roll")
                facade.reply("1")
                return facade
            }
        }
    }
}
