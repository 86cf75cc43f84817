.pragma library

// What each kind of room says about its protection: "text" (community
// channel), "secret" (secret channel), "directOrGroup".
function glyphLabel(kind, turkish) {
    if (kind === "text")
        return turkish ? "Topluluk" : "Community"
    return turkish ? "Uçtan uca şifreli" : "End-to-end encrypted"
}

function threadLine(kind, turkish) {
    if (kind === "directOrGroup")
        return turkish ? "Buradaki mesajlar uçtan uca şifrelidir. Bunları yalnızca bu sohbetteki kişiler okuyabilir."
                       : "Messages here are end-to-end encrypted. Only the people in this chat can read them."
    if (kind === "secret")
        return turkish ? "Buradaki mesajlar uçtan uca şifrelidir. Bunları yalnızca bu kanaldaki kişiler okuyabilir."
                       : "Messages here are end-to-end encrypted. Only the people in this channel can read them."
    return turkish ? "Bu kanaldaki mesajlar şifrelidir. Ayrıntılar için tıkla."
                   : "Messages in this channel are encrypted. Click for details."
}
