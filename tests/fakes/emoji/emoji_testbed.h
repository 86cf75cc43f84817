#pragma once

// The emoji views over fakes, for the views' tests and the gallery: pickers
// with or without a preference service (over an in-memory keychain), and
// reaction choices whose toggles and reactor reads the test drives.

#include "shared/emoji/emoji_picker_screen.h"
#include "shared/emoji/emoji_qml_types.h"
#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "tests/fakes/emoji/scripted_reactors.h"
#include "platform/keychain/memory_keychain_store.h"
#endif

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantList>

#include <deque>
#include <memory>

namespace kavru::emoji::test {

class EmojiTestbed : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList toggles READ toggles NOTIFY changed)
    Q_PROPERTY(int reactorReads READ reactorReads NOTIFY changed)
    Q_PROPERTY(QStringList recent READ recent NOTIFY changed)

public:
    EmojiTestbed() : store_(asset_), prefs_(keychain_) {}

    // A picker facade owned by `owner`; with the preference service or not.
    Q_INVOKABLE QObject* picker(QObject* owner, bool withPrefs) {
        return new EmojiPickerFacade(std::make_unique<EmojiPickerCubit>(store_, withPrefs ? &prefs_ : nullptr), owner);
    }
    // Empties the recent emoji and the tone of the preference service.
    Q_INVOKABLE void resetPrefs() {
        keychain_.clearItems();
        prefs_.recent().set({});
        prefs_.tone().set(SkinTone::none);
        emit changed();
    }
    // The emoji of the n-th sample tally (none of them in the quick set).
    Q_INVOKABLE QString sampleEmoji(int n) const {
        // clang-format off
        static const QStringList sample = QStringLiteral(
            "😀 😃 😄 😁 😆 😅 🤣 😊 😇 🙂 🙃 😉 😌 😍 🥰 😘 😗 😙 😚 😋 😛 😝 😜 🤪").split(QLatin1Char(' '));
        // clang-format on
        return sample.value(n, QStringLiteral("e%1").arg(n));
    }
    // A choice of `distinct` sample tallies, each by "u1" (the first also by
    // "me" when `mine`), then `extra` named tallies {emoji: [ids]}.
    Q_INVOKABLE QObject* choice(int distinct, bool canReact, bool mine, const QVariantMap& extra, QObject* owner) {
        Tallies tallies;
        for (int i = 0; i < distinct; ++i) {
            QStringList ids{QStringLiteral("u1")};
            if (mine && i == 0) ids.append(QStringLiteral("me"));
            tallies.push_back(Tally{sampleEmoji(i), ids, std::nullopt, std::nullopt});
        }
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            tallies.push_back(Tally{it.key(), it.value().toStringList(), std::nullopt, std::nullopt});
        }
        return make(std::move(tallies), canReact, nullptr, owner);
    }
    // A text-channel choice: counts only, who reacted read on demand.
    Q_INVOKABLE QObject* countedChoice(const QString& emoji, int count, bool mine, QObject* owner) {
        return make({Tally{emoji, {}, count, mine}}, true, reactors_, owner);
    }
    // Answers the oldest reactor read with `count` ids "u0", "u1", …
    Q_INVOKABLE void answerReactors(const QString& emoji, int count) {
        if (reactors_->pending.empty()) return;
        QStringList ids;
        for (int i = 0; i < count; ++i) ids.append(QStringLiteral("u%1").arg(i));
        auto next = reactors_->pending.front();
        reactors_->pending.pop_front();
        next.complete(Tallies{Tally{emoji, ids, std::nullopt, std::nullopt}});
        emit changed();
    }

    // A key press the keyboard repeats, delivered to the window's focus.
    Q_INVOKABLE void repeatKey(QQuickItem* inWindow, int key) {
        if (!inWindow || !inWindow->window()) return;
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(inWindow->window(), &event);
    }

    QVariantList toggles() const { return toggles_; }
    int reactorReads() const { return reactors_->reads; }
    QStringList recent() const { return prefs_.recent().value(); }

signals:
    void changed();

private:
    QObject* make(Tallies tallies, bool canReact, std::shared_ptr<ReactorSource> source, QObject* owner) {
        ReactionChoice choice(
            std::move(tallies), QStringLiteral("me"),
            [this](const QString& emoji, bool on) {
                toggles_.append(QVariantMap{{QStringLiteral("emoji"), emoji}, {QStringLiteral("on"), on}});
                emit changed();
            },
            canReact, std::move(source));
        return new ReactionChoiceHandle(std::move(choice), owner);
    }

    BundledEmojiAsset asset_;
    EmojiCatalogueStore store_;
    MemoryKeychainStore keychain_;
    mutable EmojiPrefsService prefs_;
    std::shared_ptr<ScriptedReactors> reactors_ = std::make_shared<ScriptedReactors>();
    QVariantList toggles_;
};

}  // namespace kavru::emoji::test
