/*
 * Puts a secret on the clipboard and takes it off again by comparing contents, not by tracking who
 * wrote last. copy() keeps the secret's bytes in held_ and starts a timer; clearNow(), run by the
 * timer, the destructor or a caller, clears each board whose text equals those bytes. The system
 * board does nothing when there is no GUI application or no primary selection.
 */
#include "features/your_bots/secret_clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

namespace kavru::your_bots {

namespace {

SecureBytes secretBytesOf(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecureBytes out(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8.constData()), utf8.size()));
    // The temporary UTF-8 array is wiped only after out has been built from it.
    secureWipe(std::span<uint8_t>(reinterpret_cast<uint8_t*>(utf8.data()), utf8.size()));
    return out;
}

bool boardHolds(const ClipboardBoard& board, bool selection, const SecureBytes& held) {
    QByteArray utf8 = board.text(selection).toUtf8();
    const bool same = held.equals(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8.constData()),
                                                           static_cast<std::size_t>(utf8.size())));
    secureWipe(std::span<uint8_t>(reinterpret_cast<uint8_t*>(utf8.data()), utf8.size()));
    return same;
}

// The application's clipboard, or none once the application has gone.
QClipboard* appClipboard() {
    // The guard may be destroyed after the application object, and its destructor still asks for
    // the board.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

void SecretClipboard::copy(const QString& secret) {
    board_.writeSecret(secret);
    // A second copy replaces the held bytes, so a later clear compares against the newest secret
    // only.
    held_ = secretBytesOf(secret);
    timer_ = clock_.singleShot(kClearAfterMs, [this] { clearNow(); });
}

void SecretClipboard::clearNow() {
    timer_.cancel();
    // Nothing is held before the first copy or after a clear, so repeated calls leave the boards
    // alone.
    if (held_.empty()) return;
    // False is the clipboard and true the primary selection. Each is compared separately, as
    // selecting the secret on screen can put it in the second although copy() writes only the
    // first.
    for (const bool selection : {false, true}) {
        if (boardHolds(board_, selection, held_)) board_.clear(selection);
    }
    held_.clear();
}

void SystemClipboardBoard::writeSecret(const QString& text) {
    QClipboard* board = appClipboard();
    if (!board) return;
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of data here. The early return above comes before the
    // allocation, so nothing leaks without a board.
    board->setMimeData(data, QClipboard::Clipboard);
}

QString SystemClipboardBoard::text(bool selection) const {
    QClipboard* board = appClipboard();
    const auto mode = selection ? QClipboard::Selection : QClipboard::Clipboard;
    if (!board || (selection && !board->supportsSelection())) return {};
    return board->text(mode);
}

void SystemClipboardBoard::clear(bool selection) {
    QClipboard* board = appClipboard();
    if (!board || (selection && !board->supportsSelection())) return;
    board->clear(selection ? QClipboard::Selection : QClipboard::Clipboard);
}

}  // namespace kavru::your_bots
