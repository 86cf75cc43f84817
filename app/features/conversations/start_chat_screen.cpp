#include "features/conversations/start_chat_screen.h"

#include "base/async/spawn.h"
#include "l10n/app_localizations.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::conversations {

StartChatFacade::StartChatFacade(std::unique_ptr<StartChatCubit> cubit, ThemeController& theme,
                                 ConversationNavigation& navigation, QObject* parent)
    : StateFacade(parent), cubit_(std::move(cubit)), theme_(theme), navigation_(navigation) {
    follow<StartChatState>(*cubit_, [this](const StartChatState& state) {
        if (state.resolvedUserId && state.resolution != seenResolution_) {
            seenResolution_ = state.resolution;
            emit resolved(*state.resolvedUserId);
        }
    });
    connect(&theme_, &ThemeController::languageChanged, this, &StartChatFacade::stateChanged);
}

StartChatFacade::~StartChatFacade() {
    stopFollowing();
    cubit_->close();
}

QString StartChatFacade::errorText() const {
    return startChatErrorText(cubit_->state().error, lookupAppLocalizations(theme_.language()));
}

void StartChatFacade::submit(const QString& text) {
    spawn(cubit_->submit(text), "start a chat");
}

void StartChatFacade::openNewChat(const QString& userId) {
    navigation_.push(QStringLiteral("/chat/new/") + userId);
}

void StartChatFacade::back() {
    navigation_.pop();
}

NewChatFacade::NewChatFacade(QString participantId, conversation::ConversationServices& services,
                             conversation::ConversationRows& rows, ThemeController& theme,
                             ConversationNavigation& navigation, QObject* parent)
    : QObject(parent),
      participantId_(std::move(participantId)),
      services_(services),
      rows_(rows),
      theme_(theme),
      navigation_(navigation) {}

NewChatFacade::~NewChatFacade() = default;

void NewChatFacade::start() {
    if (started_) return;
    started_ = true;
    spawn(create(), "start a new chat");
}

QCoro::Task<> NewChatFacade::create() {
    const auto guard = lifetime_.guard();
    std::optional<QString> id;
    std::exception_ptr failure;
    try {
        auto creating = conversation::ensureDirectConversation(services_, rows_, participantId_);
        id = co_await guarded(guard, std::move(creating));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (id) {
        emit succeeded(*id);
    } else {
        emit failed(newChatFailureText(failure, lookupAppLocalizations(theme_.language())));
    }
}

void NewChatFacade::openCreated(const QString& conversationId) {
    openCreatedConversation(navigation_, conversationId);
}

void NewChatFacade::leave() {
    if (!navigation_.pop()) navigation_.go(QStringLiteral("/home"));
}

ConversationFlows::ConversationFlows(ThemeController& theme, conversation::UserLookup& users,
                                     conversation::ConversationServices& services, conversation::ConversationRows& rows,
                                     ConversationNavigation& navigation, QObject* parent)
    : QObject(parent), theme_(theme), users_(users), services_(services), rows_(rows), navigation_(navigation) {}

QObject* ConversationFlows::startChatForm() {
    auto* form = new StartChatFacade(std::make_unique<StartChatCubit>(users_), theme_, navigation_);
    QQmlEngine::setObjectOwnership(form, QQmlEngine::JavaScriptOwnership);
    return form;
}

QObject* ConversationFlows::newChatForm(const QString& participantId) {
    auto* form = new NewChatFacade(participantId, services_, rows_, theme_, navigation_);
    QQmlEngine::setObjectOwnership(form, QQmlEngine::JavaScriptOwnership);
    return form;
}

void ConversationFlows::openCreated(const QString& conversationId) {
    openCreatedConversation(navigation_, conversationId);
}

void ConversationFlows::pushStartChat() {
    navigation_.push(QStringLiteral("/chat/start"));
}

void ConversationFlows::pushNewChat(const QString& participantId) {
    navigation_.push(QStringLiteral("/chat/new/") + participantId);
}

}  // namespace kavru::conversations
