// Reports of messages, people, bots and servers the reporter can see, and
// feedback about the application; both kept for test control to read.
#include "service.h"

#include <QString>

namespace kavru::devservice {

namespace {

// Matching against this set is exact and case-sensitive, so "Spam" is refused. The route reads the
// reason with a limit of 32, so a new entry has to stay within that as well.
const std::set<std::string> kReasons = {"spam",         "harassment", "hate",          "sexual", "violence",
                                        "child_safety", "self_harm",  "impersonation", "other"};

// Trimmed text of at most `maxChars` characters (code points).
std::string boundedText(const Json& body, const char* field, int maxChars, bool required) {
    // A code point takes at most 4 bytes in UTF-8, so the size limit is wide enough for any text
    // of legal length, plus 64 for surrounding whitespace. For 500 characters the limit passed is
    // 500 * 4 + 64 = 2064. The exact count follows after the trim.
    const std::optional<std::string> raw = optString(body, field, static_cast<size_t>(maxChars) * 4 + 64);
    if (!raw) {
        if (required) throw validationError(field, "is required");
        return {};
    }
    const QString text = QString::fromStdString(*raw).trimmed();
    // toUcs4 counts code points. QString's own size counts UTF-16 units, by which an emoji outside
    // the basic plane would use up two characters of the limit.
    if (text.toUcs4().size() > maxChars)
        throw validationError(field, "must be at most " + std::to_string(maxChars) + " characters");
    // Text of nothing but whitespace is empty after the trim, so a required field refuses it here,
    // while an optional one answers an empty string, just as when it is absent.
    if (required && text.isEmpty()) throw validationError(field, "must not be empty");
    return text.toStdString();
}

// One message shown as evidence: who sent it and when, its words, and the
// names of its attachments.
void checkEvidenceItem(const Json& item) {
    // Checks by throwing and hands nothing back: the values read below are dropped, and the item
    // stays in the report's body as it was sent.
    if (!item.is_object()) throw validationError("evidence", "must hold message objects");
    reqUuid(item, "sender_id");
    optString(item, "sender_username", 64);
    reqString(item, "sent_at", 40);
    boundedText(item, "text", 16384, false);
    if (item.contains("attachments")) {
        // A missing list is fine, but one that is present must be an array. A name's size is
        // counted in bytes, so 255 ASCII letters pass and 256 do not.
        for (const Json& name : reqArray(item, "attachments", 10))
            if (!name.is_string() || name.get<std::string>().size() > 255)
                throw validationError("attachments", "must hold file names");
    }
}

ApiError reportSelf() {
    return ApiError(400, "REPORT_SELF", "you cannot report yourself");
}

}  // namespace

// Safe to repeat on an existing database because of IF NOT EXISTS. AUTOINCREMENT ids grow with
// each insert, which is why the test route can sort by id to list entries in the order they came
// in. The body column holds the whole request as JSON text.
void createReportSchema(Store& store) {
    store.exec(R"SQL(
CREATE TABLE IF NOT EXISTS reports(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  reporter TEXT NOT NULL,
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  reason TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS feedback(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  type TEXT NOT NULL,
  words TEXT NOT NULL,
  app_version TEXT NOT NULL,
  platform TEXT NOT NULL,
  created_at INTEGER NOT NULL);
)SQL");
}

// Checks the subject of a report: it exists, the reporter can see it, and it
// is not the reporter. Answers the subject's id.
std::string Service::reportSubject(const std::string& me, const std::string& kind, const Json& body) {
    // Both kinds name their subject in user_id and share the same checks. The self check comes
    // before the lookup.
    if (kind == "user" || kind == "bot") {
        const std::string userId = reqUuid(body, "user_id");
        if (userId == me) throw reportSelf();
        if (!userExists(userId)) throw notFound("no such user");
        return userId;
    }
    if (kind == "server") {
        const std::string serverId = reqString(body, "server_id", 64);
        if (!canSeeServer(me, serverId)) throw notFound("no such server");
        return serverId;
    }
    // From here on the subject is a message, and the id answered is made of two parts: the
    // conversation or channel, a slash, and the message id.
    if (kind != "message") throw validationError("kind", "must be message, user, bot or server");
    const Json& message = requireMember(body, "message");
    if (!message.is_object()) throw validationError("message", "must be an object");
    const std::string place = reqString(message, "place", 16);
    const std::string messageId = reqString(message, "message_id", 64);
    if (place == "direct" || place == "group") {
        const std::string conversationId = reqUuid(message, "conversation_id");
        // The reporter has to be a member of the conversation; an outsider gets a 404, not a 403,
        // so the answer does not confirm that it exists.
        if (!isMember(conversationId, me)) throw notFound("no such conversation");
        const std::string sender = reqUuid(message, "sender_id");
        if (sender == me) throw reportSelf();
        return conversationId + "/" + messageId;
    }
    if (place == "channel" || place == "secret") {
        const std::string channelId = reqString(message, "channel_id", 64);
        if (!canViewChannelOf(me, channelId)) throw notFound("no such channel");
        // The short circuit matters: sender_id is read, and therefore required, only for "secret".
        // A report from a plain channel may leave it out.
        if (place == "secret" && reqUuid(message, "sender_id") == me) throw reportSelf();
        return channelId + "/" + messageId;
    }
    throw validationError("place", "must be direct, group, channel or secret");
}

void Service::registerReportRoutes() {
    addRoute("POST", "/v1/reports", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string me = c.me().userId;
        const std::string kind = reqString(c.body, "kind", 16);
        // The subject is settled before the reason is read, so a request that is wrong in both
        // gets the error about its subject.
        const std::string subject = reportSubject(me, kind, c.body);
        const std::string reason = reqString(c.body, "reason", 32);
        if (!kReasons.count(reason)) throw validationError("reason", "is not a known reason");
        // Called for its check alone. What gets stored is the body as sent, so these words keep
        // their surrounding whitespace.
        boundedText(c.body, "words", 500, false);
        if (c.body.contains("evidence")) {
            const Json& evidence = reqArray(c.body, "evidence", 5);
            for (const Json& item : evidence) checkEvidenceItem(item);
        }
        // Counted only once every check above has passed, so a malformed report does not use up
        // one of the reporter's 20 a day.
        checkRateLimit("reports", me, "REPORTS_LIMITED", 429);
        store_->run("INSERT INTO reports(reporter, kind, subject, reason, body, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                    me, kind, subject, reason, c.body.dump(), now());
        return std::nullopt;
    });

    addRoute("POST", "/v1/feedback", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string type = reqString(c.body, "type", 16);
        if (type != "bug" && type != "idea" && type != "other")
            throw validationError("type", "must be bug, idea or other");
        // Here the trimmed result is what gets stored, unlike the words of a report.
        const std::string words = boundedText(c.body, "words", 2000, true);
        const std::string version = reqString(c.body, "app_version", 32);
        const std::string platform = reqString(c.body, "platform", 32);
        checkRateLimit("feedback", c.me().userId, "FEEDBACK_LIMITED", 429);
        store_->run(
            "INSERT INTO feedback(user_id, type, words, app_version, platform, created_at) VALUES (?, ?, ?, ?, ?, ?)",
            c.me().userId, type, words, version, platform, now());
        return std::nullopt;
    });

    // Routes added below this line exist only under test control, so a public route has to be
    // registered above it.
    if (!options_.testControl) return;
    addRoute("GET", "/_test/reports", Access::TestControl, [this](Ctx&) -> std::optional<Json> {
        Json reports = Json::array();
        for (const Row& r :
             store_->all("SELECT reporter, kind, subject, reason, body, created_at FROM reports ORDER BY id")) {
            // With exceptions switched off, text that does not parse gives a discarded value
            // instead of throwing and losing the whole listing.
            Json body = Json::parse(r.str(4), nullptr, false);
            reports.push_back(Json{{"reporter", r.str(0)},
                                   {"kind", r.str(1)},
                                   {"subject", r.str(2)},
                                   {"reason", r.str(3)},
                                   {"body", body},
                                   {"created_at", isoTime(r.i64(5))}});
        }
        Json feedback = Json::array();
        for (const Row& r :
             store_->all("SELECT user_id, type, words, app_version, platform, created_at FROM feedback ORDER BY id"))
            feedback.push_back(Json{{"user_id", r.str(0)},
                                    {"type", r.str(1)},
                                    {"words", r.str(2)},
                                    {"app_version", r.str(3)},
                                    {"platform", r.str(4)},
                                    {"created_at", isoTime(r.i64(5))}});
        return Json{{"reports", reports}, {"feedback", feedback}};
    });
}

}  // namespace kavru::devservice
