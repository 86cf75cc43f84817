/*
 * Turns the media platform's requests to pick or save files into one QtQuick FileDialog over the
 * main window. The open and save entry points only prepare a property map (title, mode, filters,
 * starting folder) and hand it to the shared show coroutine. That coroutine builds the dialog from
 * a small inline QML text, waits for its verdict and returns local paths. An empty list means
 * nothing was chosen. The tracked open dialog is the state that makes a second request throw while
 * one is showing.
 */
#include "platform/media/qml_file_dialogs.h"

#include "base/async/completer.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

#include <stdexcept>

namespace kavru {

namespace {

// FileDialog.fileMode
constexpr int kOpenFile = 0;
constexpr int kOpenFiles = 1;
constexpr int kSaveFile = 2;

// Named, and a child of the window while it is open, so that the window's
// owner can find the dialog on screen.
const char* const kDialogQml = "import QtQuick\nimport QtQuick.Dialogs\nFileDialog { objectName: \"file-dialog\" }\n";

// Builds the "label (patterns)" form that FileDialog parses: the English label "All files" with
// "*" becomes "All files (*)".
QString filter(const TextPair& label, const QString& language, const char* patterns) {
    return label.pick(language) + QStringLiteral(" (") + QString::fromLatin1(patterns) + QLatin1Char(')');
}

constexpr const char* kPicturePatterns = "*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic *.heif *.avif *.tif *.tiff";
constexpr const char* kMediaPatterns =
    "*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic *.heif *.avif *.tif *.tiff *.mp4 *.m4v *.mov *.mkv *.webm *.avi";

}  // namespace

// The catch-all filter is last for each kind, so a file with an unlisted extension can still be
// reached; anyFile gets that filter alone.
QStringList fileDialogFilters(media::OpenKind kind, const QString& language) {
    const QString all = filter(texts::allFilesFilter, language, "*");
    switch (kind) {
    case media::OpenKind::picture:
        return {filter(texts::picturesFilter, language, kPicturePatterns), all};
    case media::OpenKind::picturesAndVideos:
        return {filter(texts::picturesAndVideosFilter, language, kMediaPatterns), all};
    case media::OpenKind::anyFile:
        break;
    }
    return {all};
}

QmlFileDialogs::QmlFileDialogs(QQuickWindow& window, QQmlEngine& engine, std::function<QString()> language)
    : window_(&window), engine_(&engine), language_(std::move(language)) {}

QmlFileDialogs::~QmlFileDialogs() {
    // Deletion waits for the event loop, because this destructor may run while the dialog's own
    // signal is still being handled.
    if (open_) open_->deleteLater();
}

QCoro::Task<QStringList> QmlFileDialogs::chooseToOpen(media::OpenKind kind, bool several) {
    const QString language = language_();
    const TextPair& title = kind == media::OpenKind::picture             ? texts::choosePictureTitle
                            : kind == media::OpenKind::picturesAndVideos ? texts::chooseMediaTitle
                                                                         : texts::chooseFileTitle;
    QVariantMap properties{
        {QStringLiteral("title"), title.pick(language)},
        {QStringLiteral("fileMode"), several ? kOpenFiles : kOpenFile},
        {QStringLiteral("nameFilters"), fileDialogFilters(kind, language)},
    };
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Only the picture and media kinds start in the pictures folder; for anyFile the property is
    // left unset and the dialog picks its own starting place.
    if (kind != media::OpenKind::anyFile && QDir(pictures).exists())
        properties.insert(QStringLiteral("currentFolder"), QUrl::fromLocalFile(pictures));
    auto showing = show(std::move(properties));
    co_return co_await std::move(showing);
}

QCoro::Task<std::optional<QString>> QmlFileDialogs::chooseToSave(QString suggestedName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The home directory stands in when the system reports no download folder or reports one that
    // does not exist on disk.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    QVariantMap properties{
        {QStringLiteral("title"), texts::saveCopyTitle.pick(language_())},
        {QStringLiteral("fileMode"), kSaveFile},
        {QStringLiteral("currentFolder"), QUrl::fromLocalFile(folder)},
        {QStringLiteral("selectedFile"), QUrl::fromLocalFile(QDir(folder).filePath(suggestedName))},
    };
    auto showing = show(std::move(properties));
    const QStringList chosen = co_await std::move(showing);
    // Cancelling, and choosing only locations that are not local files, both arrive here as an
    // empty list and become nullopt.
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}

QCoro::Task<QStringList> QmlFileDialogs::show(QVariantMap properties) {
    // Taken before the first suspension, so that after the wait the coroutine can tell whether
    // this object still exists before touching a member.
    const auto guard = lifetime_.guard();
    if (!window_ || !engine_) throw std::runtime_error("no window to show a file dialog over");
    if (open_) throw std::runtime_error("a file dialog is already open");
    QQmlComponent component(engine_.data());
    component.setData(kDialogQml, QUrl(QStringLiteral("kavru:///file_dialog.qml")));
    properties.insert(QStringLiteral("parentWindow"), QVariant::fromValue<QWindow*>(window_.data()));
    QObject* dialog = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    if (!dialog)
        throw std::runtime_error("the file dialog could not be made: " + component.errorString().toStdString());
    // An object made from QML could otherwise be claimed by the JavaScript garbage collector; here
    // the window as parent and the explicit deletions decide its lifetime.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    dialog->setParent(window_.data());
    open_ = dialog;

    Completer<bool> verdict;
    // The receiver is a child of the dialog. QObject emits destroyed before it deletes its
    // children, so the receiver is still there to hear that signal too.
    auto* receiver = new DialogVerdict([verdict](bool accepted) mutable { verdict.complete(accepted); }, dialog);
    QObject::connect(dialog, SIGNAL(accepted()), receiver, SLOT(accept()));
    QObject::connect(dialog, SIGNAL(rejected()), receiver, SLOT(reject()));
    // A dialog destroyed without a verdict (the window went) answers none.
    QObject::connect(dialog, &QObject::destroyed, receiver, [verdict]() mutable { verdict.complete(false); });
    QMetaObject::invokeMethod(dialog, "open");

    auto waiting = verdict.future();
    const bool accepted = co_await std::move(waiting);
    QStringList paths;
    // With the owner gone, its destructor has already scheduled the dialog's deletion, and open_
    // must not be touched.
    if (!guard.alive()) co_return paths;
    QPointer<QObject> shown = dialog;
    if (accepted && shown) {
        QList<QUrl> urls = shown->property("selectedFiles").value<QList<QUrl>>();
        // Falls back to the single selectedFile when the list property yields nothing.
        if (urls.isEmpty()) urls << shown->property("selectedFile").toUrl();
        for (const QUrl& url : urls)
            if (url.isLocalFile()) paths << url.toLocalFile();
    }
    if (shown) shown->deleteLater();
    // Cleared at once, since deleteLater leaves the dialog alive until the event loop runs and the
    // next request would otherwise be refused.
    open_.clear();
    co_return paths;
}

}  // namespace kavru
