#pragma once

// One bot's page as QML sees it, read from the shared holder by the bot's
// id: the header, the freshly made secret key while there is one to show,
// the profile, adding, asks, commands and secret-key sections, and the
// deletion. Every change goes through the holder; a refusal comes out as
// `failure` with its line for a toast.

#include "base/state/state_facade.h"
#include "core/network/refusal_texts.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "features/your_bots/your_bots_cubit.h"
#endif

#include <QVariantList>

#include <functional>
#include <memory>

namespace kavru {
class Clock;
class ThemeController;
}  // namespace kavru

namespace kavru::your_bots {

class BotTextField;
class SecretClipboard;

// "kavru://bot/" + username: the link that opens the add-bot page.
QString botAddLinkFor(const QString& username);
// Every permission but "administrator", in wire order.
const std::vector<Permission>& askablePermissions();

// Uploads a picture's JPEG bytes.
using BotPictureUpload = std::function<QCoro::Task<>(QByteArray)>;
// Picks and crops a picture and hands it to the upload: the failure's toast
// line, or none when done or given up.
using BotPictureFlow = std::function<QCoro::Task<std::optional<QString>>(BotPictureUpload)>;

// What the page needs beside the holder.
struct BotPageTools {
    ThemeController& theme;
    Clock& clock;
    SecretClipboard& secrets;
    // Puts plain text (the add link) on the clipboard.
    std::function<void(QString)> copyText;
    QString kitAddress;
    BotPictureFlow pictureFlow;
};

class BotPageFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(QString botId READ botId CONSTANT)
    Q_PROPERTY(bool present READ present NOTIFY stateChanged)
    Q_PROPERTY(bool inPlace READ inPlace CONSTANT)
    Q_PROPERTY(bool revoked READ revoked NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(QString handle READ handle NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY stateChanged)
    Q_PROPERTY(QString switchOffReason READ switchOffReason NOTIFY stateChanged)
    Q_PROPERTY(QString keyText READ keyText NOTIFY stateChanged)
    Q_PROPERTY(bool keyCopied READ keyCopied NOTIFY stateChanged)
    Q_PROPERTY(QString keyBoxTitle READ keyBoxTitle NOTIFY stateChanged)
    Q_PROPERTY(QString keyBoxNote READ keyBoxNote NOTIFY stateChanged)
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY stateChanged)
    Q_PROPERTY(QString keyMadeLine READ keyMadeLine NOTIFY stateChanged)
    Q_PROPERTY(bool keyBusy READ keyBusy NOTIFY stateChanged)
    Q_PROPERTY(bool pictureBusy READ pictureBusy NOTIFY stateChanged)
    Q_PROPERTY(QString addLink READ addLink NOTIFY stateChanged)
    Q_PROPERTY(bool linkCopied READ linkCopied NOTIFY stateChanged)
    Q_PROPERTY(QString shareLine READ shareLine NOTIFY stateChanged)
    Q_PROPERTY(QString whoCanAdd READ whoCanAdd NOTIFY stateChanged)
    Q_PROPERTY(bool ruleSaving READ ruleSaving NOTIFY stateChanged)
    Q_PROPERTY(QString asksIntro READ asksIntro NOTIFY stateChanged)
    Q_PROPERTY(QVariantList asks READ asks NOTIFY stateChanged)
    Q_PROPERTY(bool askReadAll READ askReadAll NOTIFY stateChanged)
    Q_PROPERTY(QString readAllNote READ readAllNote NOTIFY stateChanged)
    Q_PROPERTY(bool asksBusy READ asksBusy NOTIFY stateChanged)
    Q_PROPERTY(QString commandsLine READ commandsLine NOTIFY stateChanged)
    Q_PROPERTY(QVariantList commands READ commands NOTIFY stateChanged)
    Q_PROPERTY(QString kitLine READ kitLine NOTIFY stateChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY stateChanged)
    Q_PROPERTY(QString deleteLabel READ deleteLabel NOTIFY stateChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY stateChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY stateChanged)
    Q_PROPERTY(QObject* nameField READ nameField CONSTANT)
    Q_PROPERTY(QObject* aboutField READ aboutField CONSTANT)
    Q_PROPERTY(QObject* reasonField READ reasonField CONSTANT)

public:
    // `back` is given in place (the list returns); without it a deletion
    // leaves through `leave` (the page pops).
    BotPageFacade(YourBotsCubit& holder, BotPageTools tools, QString botId, std::function<void()> back,
                  std::function<void()> leave, QObject* parent = nullptr);
    // A key not copied by now is gone.
    ~BotPageFacade() override;

    QString botId() const { return botId_; }
    bool present() const { return bot() != nullptr; }
    bool inPlace() const { return static_cast<bool>(back_); }
    bool revoked() const { return holder_.state().revoked; }
    QString name() const;
    QString handle() const;
    QString subtitle() const;
    QString status() const;
    QString statusLabel() const;
    // Trimmed; empty without the service's switch-off record.
    QString switchOffReason() const;
    QString keyText() const;
    // The key on show is the one copied last; a new key clears it.
    bool keyCopied() const;
    QString keyBoxTitle() const;
    QString keyBoxNote() const;
    // "•••• " + fingerprint, or empty without a key stamp.
    QString fingerprint() const;
    QString keyMadeLine() const;
    bool keyBusy() const { return keyBusy_; }
    bool pictureBusy() const { return pictureBusy_; }
    QString addLink() const;
    bool linkCopied() const { return linkCopied_; }
    QString shareLine() const;
    QString whoCanAdd() const;
    bool ruleSaving() const { return ruleSaving_; }
    QString asksIntro() const;
    // Each askable permission as {wire, label, asked}.
    QVariantList asks() const;
    bool askReadAll() const;
    QString readAllNote() const;
    bool asksBusy() const { return asksBusy_; }
    QString commandsLine() const;
    // Each command as {name, token, blanks, description}.
    QVariantList commands() const;
    QString kitLine() const;
    bool deleting() const { return deleting_; }
    QString deleteLabel() const;
    QString deleteTitle() const;
    QString deleteMessage() const;
    QObject* nameField() const;
    QObject* aboutField() const;
    QObject* reasonField() const;

    Q_INVOKABLE void back();
    Q_INVOKABLE void setAsked(const QString& wire, bool asked);
    Q_INVOKABLE void setReadAll(bool on);
    Q_INVOKABLE void setWhoCanAdd(const QString& rule);
    Q_INVOKABLE void changePicture();
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void makeNewKey();
    Q_INVOKABLE void copyKey();
    Q_INVOKABLE void keySaved();
    // After the user confirmed.
    Q_INVOKABLE void deleteBot();

signals:
    // A refused change: its line, for a failure toast.
    void failure(const QString& line);
    // A key was made while the page was open: scroll the key box in.
    void keyMade();

private:
    const MakerBot* bot() const { return holder_.state().bot(botId_); }
    TextLanguage lang() const;
    QString refusal(const std::exception_ptr& error) const;
    void onState(const YourBotsState& state);
    // Runs a change with its busy flag; a refusal becomes `failure`.
    void run(QCoro::Task<MakerBot> change, bool BotPageFacade::*busy);

    YourBotsCubit& holder_;
    BotPageTools tools_;
    QString botId_;
    std::function<void()> back_;
    std::function<void()> leave_;
    std::unique_ptr<BotTextField> name_;
    std::unique_ptr<BotTextField> about_;
    std::unique_ptr<BotTextField> reason_;
    // Weak: the page keeps no key alive once the holder lets it go.
    std::weak_ptr<const ShownSecretKey> lastKey_;
    std::weak_ptr<const ShownSecretKey> copiedKey_;
    bool keyBusy_ = false;
    bool linkCopied_ = false;
    bool ruleSaving_ = false;
    bool pictureBusy_ = false;
    bool asksBusy_ = false;
    bool deleting_ = false;
    std::shared_ptr<bool> shown_ = std::make_shared<bool>(true);
};

}  // namespace kavru::your_bots
