#pragma once

// The emoji area's objects as QML sees them:
//   EmojiServices              makes pickers, names emoji from the catalogue;
//                              carried by the engines (engine_services.h)
//   EmojiSource                a view's way to it, taken from its engine
//   ReactionChoiceHandle       one message's ReactionChoice, made by its surface
//   ReactionChipsModel         the chips' own state: texts and reactor reads

#include "shared/emoji/emoji_catalogue.h"
#include "shared/emoji/emoji_picker_screen.h"
#include "shared/emoji/reactions.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>

namespace kavru::emoji {

class EmojiServices final : public QObject {
    Q_OBJECT
public:
    // `prefs` may be null (no preference service registered).
    EmojiServices(EmojiCatalogueStore& store, EmojiPrefsService* prefs, QObject* parent = nullptr)
        : QObject(parent), store_(store), prefs_(prefs) {}

    // A new picker's facade, owned by `owner` (the view).
    Q_INVOKABLE QObject* makePicker(QObject* owner);
    // The emoji's name in the language from the loaded catalogue, else the
    // emoji itself; never waits for the catalogue.
    Q_INVOKABLE QString nameOf(const QString& emoji, const QString& language) const;
    Q_INVOKABLE double pickerHeight(bool compact, double windowHeight, double keyboardInset) const;

private:
    EmojiCatalogueStore& store_;
    EmojiPrefsService* prefs_;
};

// The emoji area's services for one view, taken from the engine the view
// is made in (engine_services.h): it makes the view's picker and names
// emoji from the catalogue.
class EmojiSource : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit EmojiSource(QObject* parent = nullptr) : QObject(parent) {}
    void classBegin() override;
    void componentComplete() override {}

    void useServices(EmojiServices* services) { services_ = services; }
    // A new picker's facade, owned by `owner` (the view).
    Q_INVOKABLE kavru::emoji::EmojiPickerFacade* makePicker(QObject* owner);
    // The emoji's name in the language from the loaded catalogue, else the
    // emoji itself; never waits for the catalogue.
    Q_INVOKABLE QString nameOf(const QString& emoji, const QString& language) const;

private:
    QPointer<EmojiServices> services_;
};

class ReactionChoiceHandle final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool full READ full CONSTANT)
    Q_PROPERTY(bool more READ more CONSTANT)
    Q_PROPERTY(bool any READ any CONSTANT)
    Q_PROPERTY(QStringList quick READ quick CONSTANT)
    Q_PROPERTY(QString selfUserId READ selfUserId CONSTANT)
    Q_PROPERTY(int tallyCount READ tallyCount CONSTANT)

public:
    explicit ReactionChoiceHandle(ReactionChoice choice, QObject* parent = nullptr)
        : QObject(parent), choice_(std::move(choice)) {}

    const ReactionChoice& choice() const { return choice_; }
    bool full() const { return choice_.full(); }
    bool more() const { return choice_.more(); }
    bool any() const { return choice_.any(); }
    QStringList quick() const { return choice_.quick(); }
    QString selfUserId() const { return choice_.selfUserId(); }
    int tallyCount() const { return static_cast<int>(choice_.tallies().size()); }

    Q_INVOKABLE bool offers(const QString& emoji) const { return choice_.offers(emoji); }
    Q_INVOKABLE bool isMine(const QString& emoji) const { return choice_.isMine(emoji); }
    Q_INVOKABLE void toggle(const QString& emoji) const { choice_.toggle(emoji); }

private:
    ReactionChoice choice_;
};

// A list of tallies for QML: [{emoji, count, userIds}].
QVariantList talliesForQml(const Tallies& tallies);

class ReactionChipsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* choice READ choice WRITE setChoice NOTIFY choiceChanged)
    Q_PROPERTY(QJSValue nameOf READ nameOf WRITE setNameOf NOTIFY chipsChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY chipsChanged)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)
    Q_PROPERTY(bool showAdd READ showAdd NOTIFY choiceChanged)
    Q_PROPERTY(bool watchesPointer READ watchesPointer NOTIFY choiceChanged)

public:
    explicit ReactionChipsModel(QObject* parent = nullptr) : QObject(parent) {}

    QObject* choice() const { return handle_; }
    void setChoice(QObject* choice);
    QJSValue nameOf() const { return nameOf_; }
    void setNameOf(const QJSValue& nameOf);
    QString language() const { return language_; }
    void setLanguage(const QString& language);
    QVariantList chips() const;
    bool showAdd() const { return handle_ && handle_->more(); }
    bool watchesPointer() const;

    Q_INVOKABLE void toggle(const QString& emoji);
    Q_INVOKABLE void setHovered(bool hovered);
    // Reads the reactors (falling back to the tallies) and answers them
    // through reactorsReady, unless the chips went away.
    Q_INVOKABLE void requestReactors();

signals:
    void choiceChanged();
    void chipsChanged();
    void reactorsReady(const QVariantList& tallies);

private:
    QString nameFor(const QString& id) const;
    void startRead(bool announce);
    QCoro::Task<> readAndStore(bool announce);

    QPointer<ReactionChoiceHandle> handle_;
    QJSValue nameOf_;
    QString language_ = QStringLiteral("en");
    bool hovered_ = false;
    ReactorReads reads_;
    Lifetime lifetime_;
};

}  // namespace kavru::emoji
