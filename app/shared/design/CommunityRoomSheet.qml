import QtQuick
import Kavru.Design

// What a community channel is, and the bots that read it.
// bots: null (no bots in the server) or [{ name, readsAll }].
FocusScope {
    id: sheet
    property var host: null
    property var bots: null
    objectName: "community-room-sheet"
    implicitHeight: column.implicitHeight + 48
    focus: true
    Column {
        id: column
        x: 24
        y: 24
        width: sheet.width - 48
        Row {
            spacing: 8
            KIcon { name: "public"; size: 22; color: Theme.colors.textMuted; anchors.verticalCenter: parent.verticalCenter }
            StyledText { text: Texts.pick("Community channel", "Topluluk kanalı"); textStyle: "heading" }
        }
        Item { width: 1; height: 16 }
        StyledText {
            width: parent.width; wrapMode: Text.Wrap; textStyle: "body"
            text: Texts.pick("Everyone who joins this server can read its whole history, including messages sent before they arrived. That is what makes it a community.",
                             "Bu sunucuya katılan herkes, kendisi gelmeden önce gönderilenler dahil tüm geçmişi okuyabilir. Onu bir topluluk yapan da budur.")
        }
        Item { width: 1; height: 12 }
        StyledText {
            width: parent.width; wrapMode: Text.Wrap; textStyle: "body"
            text: Texts.pick("These messages are encrypted on the way and where they are kept.",
                             "Bu mesajlar hem iletilirken hem de saklandıkları yerde şifrelenir.")
        }
        Column {
            visible: sheet.bots !== null && sheet.bots !== undefined
            width: parent.width
            objectName: "community-room-bots"
            Item { width: 1; height: 16 }
            Row {
                spacing: 6
                KIcon { name: "smart_toy"; size: 16; color: Theme.colors.textMuted; anchors.verticalCenter: parent.verticalCenter }
                StyledText { text: Texts.pick("Bots", "Botlar"); textStyle: "body"; weight: 500 }
            }
            Item { width: 1; height: 6 }
            StyledText {
                width: parent.width; wrapMode: Text.Wrap; textStyle: "body"
                text: Texts.pick("Bots run on their makers' own computers, outside Kavru. A bot gets only the messages meant for it, which are its commands and mentions of it, unless someone who runs the server lets it read every message. Then every member can see that it does, and it reads only what is sent from then on. Whatever a bot gets has left Kavru: deleting a message here doesn't delete the bot's copy. Bots never see direct chats, groups or Secret channels.",
                                 "Botlar, yapımcılarının kendi bilgisayarlarında, Kavru'nun dışında çalışır. Sunucuyu yöneten biri ona her mesajı okuma izni vermedikçe bir bot yalnızca kendisine yönelik mesajları, yani komutlarını ve kendisinden bahsedilen mesajları alır. İzin verilirse her üye bunu görebilir ve bot yalnızca o andan sonra gönderilenleri okur. Bir botun aldığı her şey Kavru'dan çıkmıştır: buradaki bir mesajı silmek botun kopyasını silmez. Botlar birebir sohbetleri, grupları ve Gizli kanalları asla görmez.")
            }
            Repeater {
                model: sheet.bots || []
                Column {
                    required property var modelData
                    width: column.width
                    Item { width: 1; height: 8 }
                    Row {
                        spacing: 6
                        width: parent.width
                        KIcon { y: 2; name: "visibility"; size: 16; color: Theme.colors.warning }
                        StyledText {
                            width: parent.width - 22; wrapMode: Text.Wrap; textStyle: "body"; color: Theme.colors.textMuted
                            text: modelData + Texts.pick(" reads every message here. Its maker's computer gets them.",
                                                         " buradaki her mesajı okur. Mesajlar yapımcısının bilgisayarına gider.")
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 24 }
        Item {
            width: parent.width
            height: gotIt.implicitHeight
            KButton {
                id: gotIt
                objectName: "community-room-sheet-done"
                anchors.right: parent.right
                kind: "text"
                text: Texts.pick("Got it", "Anladım")
                focus: true
                onClicked: if (sheet.host) sheet.host.finish(undefined)
            }
        }
    }
}
