#pragma once

// The toolkit's file dialogs (QtQuick.Dialogs FileDialog) over the main
// window, as the media platform asks for them. One dialog at a time is
// open; its titles and filters follow the language of the views.

#include "base/async/lifetime.h"
#include "core/media/file_dialogs.h"
#include "l10n/app_localizations.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QQmlEngine;
class QQuickWindow;

namespace kavru {

namespace texts {
inline constexpr TextPair chooseFileTitle{"Choose a file", "Bir dosya seç"};
inline constexpr TextPair choosePictureTitle{"Choose a picture", "Bir resim seç"};
inline constexpr TextPair chooseMediaTitle{"Choose pictures and videos", "Resim ve video seç"};
inline constexpr TextPair saveCopyTitle{"Save a copy", "Kopyasını kaydet"};
inline constexpr TextPair picturesFilter{"Pictures", "Resimler"};
inline constexpr TextPair picturesAndVideosFilter{"Pictures and videos", "Resimler ve videolar"};
inline constexpr TextPair allFilesFilter{"All files", "Tüm dosyalar"};
}  // namespace texts

// The name filters of an open dialog in `language`, the kind's first.
QStringList fileDialogFilters(media::OpenKind kind, const QString& language);

class QmlFileDialogs final : public media::FileDialogs {
public:
    // `language` answers "en" or "tr" each time a dialog opens.
    QmlFileDialogs(QQuickWindow& window, QQmlEngine& engine, std::function<QString()> language);
    ~QmlFileDialogs() override;

    QCoro::Task<QStringList> chooseToOpen(media::OpenKind kind, bool several) override;
    QCoro::Task<std::optional<QString>> chooseToSave(QString suggestedName) override;

    // The dialog on screen, or null.
    QObject* openDialog() const { return open_.data(); }

private:
    QCoro::Task<QStringList> show(QVariantMap properties);

    QPointer<QQuickWindow> window_;
    QPointer<QQmlEngine> engine_;
    std::function<QString()> language_;
    QPointer<QObject> open_;
    Lifetime lifetime_;
};

// Receives the dialog's verdict (the dialog's signals are QML's).
class DialogVerdict final : public QObject {
    Q_OBJECT
public:
    DialogVerdict(std::function<void(bool)> onVerdict, QObject* parent)
        : QObject(parent), onVerdict_(std::move(onVerdict)) {}

public slots:
    void accept() { onVerdict_(true); }
    void reject() { onVerdict_(false); }

private:
    std::function<void(bool)> onVerdict_;
};

}  // namespace kavru
