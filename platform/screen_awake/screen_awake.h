#pragma once

// Keeps the display from blanking while something plays. On Linux this is
// the freedesktop screen saver's inhibition (org.freedesktop.ScreenSaver
// on the session bus); a desktop without that service just blanks as
// usual.

#include <QObject>
#include <QString>

#include <optional>

namespace kavru {

class ScreenAwake {
public:
    virtual ~ScreenAwake() = default;
    // Asks the display to stay on until release(); asking again while held
    // does nothing.
    virtual void hold(const QString& reason) = 0;
    virtual void release() = 0;
};

class ScreenSaverInhibitor final : public QObject, public ScreenAwake {
    Q_OBJECT
public:
    explicit ScreenSaverInhibitor(QString applicationName, QObject* parent = nullptr);
    ~ScreenSaverInhibitor() override;

    void hold(const QString& reason) override;
    void release() override;

private:
    void answered(std::optional<uint> cookie);
    void uninhibit(uint cookie);

    QString applicationName_;
    // Wanted: held now, or asked for and not yet answered.
    bool wanted_ = false;
    bool asking_ = false;
    std::optional<uint> cookie_;
};

}  // namespace kavru
