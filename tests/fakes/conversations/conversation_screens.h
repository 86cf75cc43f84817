#pragma once

// The conversation screens over fakes, for the views' tests and the
// gallery: a fresh world per reset() (a real database in a temporary
// folder, a scripted service, the list and workspace holders), driven from
// QML.

#include "features/conversations/conversation_list_screen.h"
#include "features/conversations/start_chat_screen.h"
#include "features/shell/content_panes.h"

#include <QEventLoop>
#include <QQmlEngine>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#ifndef Q_MOC_RUN  // moc cannot parse the concepts in the async headers
#include "base/time/manual_clock.h"
#include "core/network/api_exception.h"
#include "core/storage/queries.h"
#include "platform/keychain/memory_keychain_store.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/conversations/conversation_fakes.h"
#include "tests/fakes/conversations/registered_verbs.h"
#endif

#include <memory>
#include <vector>

namespace kavru::conversations::test {

// The user service of the start-chat form: "bob" is a person, "helper" a
// bot, anyone else unknown.
class ScriptedUserLookup final : public conversation::UserLookup {
public:
    QCoro::Task<kavru::UserProfile> findByUsername(QString name) override {
        const QString key = name.trimmed().toLower();
        if (key != QLatin1String("bob") && key != QLatin1String("helper"))
            throw ApiException(QStringLiteral("not found"), 404);
        kavru::UserProfile p;
        p.userId = QStringLiteral("u-") + key;
        p.isBot = key == QLatin1String("helper");
        co_return p;
    }
    QCoro::Task<void> recordUserStamp(QString, std::optional<QString>) override { co_return; }
};

// The service as the new-chat step meets it when nothing answers: every
// call fails.
class UnreachableConversationServices final : public conversation::ConversationServices {
public:
    QCoro::Task<kavru::UserProfile> getUserById(QString) override { throw down(); }
    QCoro::Task<conversation::CreatedConversation> createConversation(QString) override { throw down(); }
    QCoro::Task<conversation::CreatedConversation> createGroup(QByteArray, QStringList) override { throw down(); }
    QCoro::Task<void> addMember(QString, QString) override { throw down(); }
    QCoro::Task<void> removeMember(QString, QString) override { throw down(); }
    QCoro::Task<std::vector<kavru::ConversationMember>> getMembers(QString) override { throw down(); }
    QCoro::Task<std::optional<QString>> ownUserId() override { throw down(); }
    QCoro::Task<void> markDeleted(QString) override { throw down(); }
    QCoro::Task<void> upsertUserStamp(QString, std::optional<QString>) override { throw down(); }
    QCoro::Task<void> upsertMembers(std::vector<kavru::ConversationMember>) override { throw down(); }
    void invalidateDeviceCacheForUser(const QString&) override {}
    QCoro::Task<void> mustRenew(QString) override { throw down(); }

private:
    static std::runtime_error down() { return std::runtime_error("nothing answers"); }
};

// A conversations table that stores nothing (the new-chat step fails
// before it writes).
class NoConversationRows final : public conversation::ConversationRows {
public:
    QCoro::Task<bool> insertIfAbsent(storage::ConversationsCompanion) override { co_return false; }
    QCoro::Task<void> update(QString, storage::ConversationsCompanion) override { co_return; }
};

class ConversationScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString topLocation READ topLocation NOTIFY changed)
    Q_PROPERTY(QStringList locations READ locations NOTIFY changed)
    // The settings categories asked for, as "id route".
    Q_PROPERTY(QStringList settingsAsks READ settingsAsks NOTIFY changed)

public:
    // `navigation` is the one the QML singletons use too.
    ConversationScreens(ThemeController& theme, FakeNavigation& navigation, account::test::FakeBlocks* blocks,
                        QObject* parent = nullptr)
        : QObject(parent), theme_(theme), navigation_(navigation), blocks_(blocks) {
        reset();
    }
    ~ConversationScreens() override { world_.reset(); }

    QString topLocation() const { return navigation_.topLocation(); }
    QStringList locations() const { return navigation_.stack; }
    QStringList settingsAsks() const { return settingsDoor_.asks; }

    // A clean world: nothing stored, nothing listed, home only.
    Q_INVOKABLE void reset() {
        world_.reset();
        settingsDoor_.asks.clear();
        navigation_.stack = {QStringLiteral("/home")};
        navigation_.profiles.clear();
        world_ = std::make_unique<World>(theme_, navigation_);
        emit changed();
    }
    // A stored conversation, listed by the service too. memberCount < 0:
    // a direct one with the peer `peerId`.
    Q_INVOKABLE void addConversation(const QString& id, const QString& title, const QString& peerId, int memberCount,
                                     int unread, double lastMessageMs) {
        auto row = storage::ConversationsCompanion::insert(id, peerId);
        const bool group = memberCount >= 0;
        row.convType = group ? QStringLiteral("group") : QStringLiteral("direct");
        if (group) {
            if (!title.isEmpty()) row.groupName = std::optional<QString>(title);
            row.memberCount = memberCount;
        } else if (!title.isEmpty()) {
            row.participantName = std::optional<QString>(title);
        }
        row.unreadCount = unread;
        if (lastMessageMs > 0)
            row.lastMessageAt = std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(qint64(lastMessageMs)));
        runToEnd(world_->db->insertConversationIfAbsent(row));
        kavru::Conversation listed;
        listed.id = id;
        listed.type = row.convType.value_or(QString());
        listed.createdAt = QDateTime::fromMSecsSinceEpoch(0);
        if (group && !title.isEmpty()) listed.groupNameEnc = QString::fromLatin1(title.toUtf8().toBase64());
        std::vector<kavru::ConversationMember> members{member(QStringLiteral("me"))};
        if (group) {
            for (int i = 1; i < memberCount; ++i) members.push_back(member(QStringLiteral("u-") + QString::number(i)));
        } else {
            members.push_back(member(peerId));
        }
        world_->directory.members[id] = members;
        world_->directory.conversations.push_back(listed);
        if (!group && !title.isEmpty()) world_->directory.profiles[peerId] = profile(peerId, title);
    }
    // The service stops answering.
    Q_INVOKABLE void goOffline() {
        world_->directory.listFailure = std::make_exception_ptr(ApiException(QStringLiteral("offline")));
    }
    Q_INVOKABLE void holdPulls() { world_->directory.hold = true; }
    // How often the service was asked for the list.
    Q_INVOKABLE int listCalls() const { return world_->directory.listCalls; }
    Q_INVOKABLE void showDeviceBanner() { runToEnd(world_->db->run(storage::q::setPendingDeviceBanner, true)); }
    Q_INVOKABLE void setNow(double ms) { world_->clock.setNow(qint64(ms)); }

    Q_INVOKABLE QObject* listFacade() {
        // The dialog forms of a new chat run over a service that does not
        // answer.
        auto flows = std::make_unique<ConversationFlows>(theme_, users_, unreachable_, *world_->rows, navigation_);
        auto* facade = new ConversationListFacade(
            *world_->list, world_->workspace, world_->panes, navigation_, world_->contentPanes, theme_, world_->clock,
            [](const QString& content, const AppLocalizations&) { return QStringLiteral("notice: ") + content; },
            std::move(flows), registeredConversationVerbs(theme_), settingsDoor_);
        QQmlEngine::setObjectOwnership(facade, QQmlEngine::JavaScriptOwnership);
        world_->facades.emplace_back(facade);
        return facade;
    }
    // The verbs a header drawn alone is handed, as its screen's facade would.
    Q_INVOKABLE QObject* headerVerbs() {
        if (!headerVerbs_) headerVerbs_ = registeredConversationVerbs(theme_);
        return headerVerbs_.get();
    }
    Q_INVOKABLE QObject* startChatFacade() {
        auto* facade = new StartChatFacade(std::make_unique<StartChatCubit>(users_), theme_, navigation_);
        QQmlEngine::setObjectOwnership(facade, QQmlEngine::JavaScriptOwnership);
        return facade;
    }
    // The new-chat step with `participantId` over a service that does not
    // answer.
    Q_INVOKABLE QObject* failingNewChatFacade(const QString& participantId) {
        auto* facade = new NewChatFacade(participantId, unreachable_, *world_->rows, theme_, navigation_);
        QQmlEngine::setObjectOwnership(facade, QQmlEngine::JavaScriptOwnership);
        world_->facades.emplace_back(facade);
        return facade;
    }
    // The router's stack is `locations` (bottom first).
    Q_INVOKABLE void stackIs(const QStringList& locations) {
        navigation_.stack = locations;
        emit changed();
    }
    Q_INVOKABLE void select(const QString& id) { world_->workspace.select(id); }
    Q_INVOKABLE QString selectedId() const { return world_->workspace.state().selectedId.value_or(QString()); }
    Q_INVOKABLE bool showsConversation(const QString& id) const { return world_->contentPanes.showsConversation(id); }
    Q_INVOKABLE void push(const QString& location) {
        navigation_.push(location);
        emit changed();
    }
    Q_INVOKABLE void block(const QString& userId) {
        if (blocks_) blocks_->add(userId, QString(), ++blockStamp_);
    }
    Q_INVOKABLE QString top() const { return navigation_.topLocation(); }
    Q_INVOKABLE QStringList stack() const { return navigation_.stack; }
    Q_INVOKABLE QStringList profiles() const { return navigation_.profiles; }

signals:
    void changed();

private:
    struct World : QObject {
        World(ThemeController&, FakeNavigation&) {
            clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toMSecsSinceEpoch());
            storage::AppDatabaseOptions options;
            options.folder = dir.filePath(QStringLiteral("data"));
            db = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, options);
            runToEnd(db->open());
            list = std::make_unique<ConversationListBloc>(directory, session, *db, faces, blockLifts);
            rows = std::make_unique<conversation::DatabaseConversationRows>(*db);
        }
        ~World() override {
            // The facades handed out follow this world's holders: they go
            // first, before an update queued for them can reach a holder
            // that is gone.
            for (const QPointer<QObject>& facade : facades) delete facade.data();
            list->close();
            list.reset();
        }
        std::vector<QPointer<QObject>> facades;
        QTemporaryDir dir;
        ManualClock clock{0};
        MemoryKeychainStore keychain;
        std::unique_ptr<storage::AppDatabase> db;
        FakeConversationDirectory directory;
        FakeSession session;
        FakeConversationFaces faces;
        Stream<QString> blockLifts;
        std::unique_ptr<ConversationListBloc> list;
        std::unique_ptr<conversation::DatabaseConversationRows> rows;
        ChatWorkspaceCubit workspace;
        PlaceholderPanes panes;
        shell::ContentPanes contentPanes;
    };

    ThemeController& theme_;
    FakeNavigation& navigation_;
    ConversationsSettingsDoor settingsDoor_{navigation_};
    account::test::FakeBlocks* blocks_;
    qint64 blockStamp_ = 0;
    ScriptedUserLookup users_;
    UnreachableConversationServices unreachable_;
    std::unique_ptr<ConversationVerbs> headerVerbs_;
    std::unique_ptr<World> world_;
};

}  // namespace kavru::conversations::test
