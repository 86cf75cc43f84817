// The JSON reader layer and the service's answer models: the first byte
// picks a model, the rest is the answer's body as the HTTP client hands it
// over. A body that does not fit is an ApiParseError (or, for an error
// answer, an ApiException with whatever the body told); nothing else may
// escape.

#include "tests/fuzz/support/fuzz_support.h"

#include "core/network/account_api.h"
#include "core/network/api_answer.h"
#include "core/network/bot_models.h"
#include "core/network/channel_api.h"
#include "core/network/conversation_api.h"
#include "core/network/friend_api.h"
#include "core/network/invite_api.h"
#include "core/network/key_models.h"
#include "core/network/server_api.h"
#include "core/network/user_api.h"

#include <functional>
#include <vector>

namespace kavru {
namespace {

template <class T>
std::function<void(const Json&)> jsonModelReader() {
    return [](const Json& body) { (void)T::fromJson(body); };
}

const std::vector<std::function<void(const Json&)>>& jsonModelReaders() {
    static const std::vector<std::function<void(const Json&)>> readers = {
        jsonModelReader<ChannelSender>(),
        jsonModelReader<ChannelMessage>(),
        jsonModelReader<ChannelReadPosition>(),
        jsonModelReader<NotificationLevelState>(),
        jsonModelReader<ChannelGrantedBlob>(),
        jsonModelReader<ServerSummary>(),
        jsonModelReader<ServerMember>(),
        jsonModelReader<Role>(),
        jsonModelReader<ServerBan>(),
        jsonModelReader<BotAsk>(),
        jsonModelReader<BotSwitchOff>(),
        jsonModelReader<BotSecretKeyStamp>(),
        jsonModelReader<MakerBot>(),
        jsonModelReader<MakerBots>(),
        jsonModelReader<BotFace>(),
        jsonModelReader<BotAddServer>(),
        jsonModelReader<BotAddScreen>(),
        jsonModelReader<Conversation>(),
        jsonModelReader<ConversationMember>(),
        jsonModelReader<MintedPart>(),
        jsonModelReader<MintedBlob>(),
        jsonModelReader<MintedAttachment>(),
        jsonModelReader<GrantedBlob>(),
        jsonModelReader<CopiedAttachment>(),
        jsonModelReader<KeyBundle>(),
        [](const Json& body) { (void)Prekey::fromJson(body, "signed_prekey"); },
        jsonModelReader<MakerApproval>(),
        jsonModelReader<UserProfile>(),
        jsonModelReader<ProfileDoor>(),
        jsonModelReader<AccountDeletionFacts>(),
        jsonModelReader<CallTokenResponse>(),
        jsonModelReader<FriendDto>(),
        jsonModelReader<FriendRequestDto>(),
        jsonModelReader<FriendRequestsDto>(),
        jsonModelReader<BlockedUserDto>(),
        jsonModelReader<RegisterResult>(),
        jsonModelReader<AuthAdmitResult>(),
        jsonModelReader<DeviceRow>(),
        jsonModelReader<DeviceListing>(),
        jsonModelReader<ServerInviteCode>(),
        jsonModelReader<ServerInvitePreview>(),
        jsonModelReader<ServerJoinResult>(),
        jsonModelReader<InviteCreateData>(),
        // The reader layer's own readers, over the whole document.
        [](const Json& body) {
            (void)countOf(body);
            (void)stringItems(&body);
            (void)tryRead<std::vector<QString>>(body);
            (void)tryRead<std::vector<int64_t>>(body);
            (void)tryRead<QDateTime>(body);
            (void)tryRead<uint32_t>(body);
            (void)tryRead<double>(body);
            (void)flag(body, "a");
            (void)optionalCount(body, "n");
            (void)optionalList(body, "l");
            (void)optionalObject(body, "o");
        },
    };
    return readers;
}

}  // namespace
}  // namespace kavru

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru;
    if (size < 1) return 0;
    const auto& readers = jsonModelReaders();
    const auto& read = readers[data[0] % readers.size()];
    HttpResponse response;
    response.status = 200;
    response.body = fuzz::bytesOf(data + 1, size - 1);
    try {
        readAnswer(response, [&](const Json& body) {
            read(body);
            return 0;
        });
    } catch (const ApiParseError&) {
        // A body that does not fit the model.
    }
    // The same body as an error answer.
    try {
        (void)ApiException::fromAnswer(400, parseJson(fuzz::textOf(data + 1, size - 1)), "refused");
    } catch (const JsonReadError&) {}
    return 0;
}
