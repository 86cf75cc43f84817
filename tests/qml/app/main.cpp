// Qt Quick Test runner of the program's own pages: the engine set-up plus
// "AppScreens", which makes the update card and page over a scripted host,
// and "FileDialogs", which opens the toolkit's file dialogs and the
// window's picture cropper over the test's window.

#include "app/root_facade.h"
#include "features/account/account_bindings.h"
#include "features/shell/view_doors.h"
#include "platform/media/qml_file_dialogs.h"
#include "shared/theme/theme_controller.h"
#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"
#include "l10n/view_localizations.h"
#include "tests/fakes/app/app_screens.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

// Opens one dialog at a time over the window of `over`; the answer arrives
// in `answer` once the dialog is accepted or cancelled.
class FileDialogsProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool answered READ answered NOTIFY changed)
    Q_PROPERTY(QStringList answer READ answer NOTIFY changed)

public:
    // `kind`: "file", "picture" or "media"; the dialog shown.
    Q_INVOKABLE QObject* chooseToOpen(QQuickItem* over, const QString& kind, const QString& language) {
        const auto openKind = kind == QLatin1String("picture") ? kavru::media::OpenKind::picture
                              : kind == QLatin1String("media") ? kavru::media::OpenKind::picturesAndVideos
                                                               : kavru::media::OpenKind::anyFile;
        if (!prepare(over, language)) return nullptr;
        kavru::spawn(record(dialogs_->chooseToOpen(openKind, openKind == kavru::media::OpenKind::picturesAndVideos)),
                     "file dialog test");
        return dialogs_->openDialog();
    }
    Q_INVOKABLE QObject* chooseToSave(QQuickItem* over, const QString& suggestedName, const QString& language) {
        if (!prepare(over, language)) return nullptr;
        kavru::spawn(recordSave(dialogs_->chooseToSave(suggestedName)), "file dialog test");
        return dialogs_->openDialog();
    }
    // A w × h picture in the window's cropper (through the view doors of
    // `root`, the root facade the application root listens to); `cropped`
    // holds the answer's size.
    Q_INVOKABLE void cropPicture(QObject* root, int width, int height) {
        auto* facade = qobject_cast<kavru::RootFacade*>(root);
        if (!facade) return;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        cropper_ = std::make_unique<kavru::account::WindowPictureCropper>(
            facade->viewDoors(), []() -> kavru::ThemeController& { return kavru::programTheme(); });
        answered_ = false;
        emit changed();
        kavru::spawn(recordCrop(cropper_->crop(kavru::Bytes(png.begin(), png.end()))), "cropper test");
    }
    // An empty file of that name in a folder of the test; its path.
    Q_INVOKABLE QString makeFile(const QString& name) {
        QFile file(QDir(folder_.path()).filePath(name));
        file.open(QIODevice::WriteOnly);
        return file.fileName();
    }
    // The filters an open dialog of `kind` offers.
    Q_INVOKABLE QStringList filters(const QString& kind, const QString& language) const {
        return kavru::fileDialogFilters(
            kind == QLatin1String("picture") ? kavru::media::OpenKind::picture : kavru::media::OpenKind::anyFile,
            language);
    }

    bool answered() const { return answered_; }
    QStringList answer() const { return answer_; }

signals:
    void changed();

private:
    bool prepare(QQuickItem* over, const QString& language) {
        QQmlEngine* engine = qmlEngine(over);
        if (!over || !over->window() || !engine) return false;
        answered_ = false;
        answer_.clear();
        emit changed();
        // The tree speaks the dialog's language, as the root view sets it.
        kavru::setViewTreeLocale(*engine, QLocale(language));
        dialogs_ = std::make_unique<kavru::QmlFileDialogs>(*over->window(), *engine, [language] { return language; });
        return true;
    }
    QCoro::Task<> record(QCoro::Task<QStringList> choosing) {
        const QStringList chosen = co_await std::move(choosing);
        answer_ = chosen;
        answered_ = true;
        emit changed();
    }
    QCoro::Task<> recordCrop(QCoro::Task<std::optional<QByteArray>> cropping) {
        const std::optional<QByteArray> jpeg = co_await std::move(cropping);
        answer_ = jpeg ? QStringList{QString::number(jpeg->size())} : QStringList{};
        answered_ = true;
        emit changed();
    }
    QCoro::Task<> recordSave(QCoro::Task<std::optional<QString>> choosing) {
        const std::optional<QString> chosen = co_await std::move(choosing);
        answer_ = chosen ? QStringList{*chosen} : QStringList{};
        answered_ = true;
        emit changed();
    }

    QTemporaryDir folder_;
    std::unique_ptr<kavru::QmlFileDialogs> dialogs_;
    std::unique_ptr<kavru::account::WindowPictureCropper> cropper_;
    bool answered_ = false;
    QStringList answer_;
};

class AppQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        kavru::test::configureAreasQmlEngine(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("AppScreens"), &screens_);
        engine->rootContext()->setContextProperty(QStringLiteral("FileDialogs"), &dialogs_);
    }

private:
    kavru::test::AppScreens screens_;
    FileDialogsProbe dialogs_;
};

QUICK_TEST_MAIN_WITH_SETUP(kavru_app_qml_tests, AppQuickTestSetup)

#include "main.moc"
