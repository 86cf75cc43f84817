// Query families: messages, reactions, conversations and outbox, caches,
// people, sweep, secret channels, faces and devices; rows and companions.

#include "db_fixture.h"

namespace kavru::storage::test {
namespace {

// Builds a message with a fixed creation time, which keeps ordering and watermark tests
// independent of the clock. The body is derived from the id, and status 0 is the usual start.
MessagesCompanion msg(const QString& id, const QString& conv, const QString& sender, int64_t createdMs,
                      int64_t status = 0) {
    auto m = MessagesCompanion::insert(id, conv, sender, "body of " + id, 0, status);
    m.createdAt = fromEpochMs(createdMs);
    return m;
}

// Keeps the order of the rows, so one comparison checks both which rows came back and in what
// sequence.
QStringList ids(const std::vector<Message>& rows) {
    QStringList out;
    for (const auto& m : rows) out << m.id;
    return out;
}

// ------------------------------------------------------------ rows, companions

TEST(Rows, DeliveryStatusAdvanceTable) {
    struct Case {
        int64_t current, proposed, expected;
    };
    // Status climbs and may skip steps, as 0 to 3 does, but does not fall: 3 with 2 proposed stays
    // 3. A 4 is neither left (4, 1 gives 4) nor entered (1, 4 gives 1). Values outside the range,
    // such as 7, -1 or a stored 9, change nothing.
    const Case cases[] = {{0, 1, 1}, {1, 2, 2}, {0, 3, 3}, {3, 2, 3},  {2, 2, 2}, {4, 1, 4},
                          {4, 3, 4}, {1, 4, 1}, {2, 7, 2}, {0, -1, 0}, {9, 2, 9}};
    for (const auto& k : cases)
        EXPECT_EQ(advanceDeliveryStatus(k.current, k.proposed), k.expected) << k.current << "->" << k.proposed;
}

TEST(Rows, EqualityAndHashFollowByteContent) {
    Message a;
    a.id = "m";
    a.attachment = Blob{1, 2, 3};
    a.createdAt = fromEpochMs(5);
    Message b = a;
    b.attachment = Blob{1, 2, 3};  // another buffer, same bytes
    EXPECT_EQ(a, b);
    // Rows that compare equal must also hash alike, or a hashed container would hold the same row
    // twice.
    EXPECT_EQ(qHash(a), qHash(b));
    // One differing byte is enough to make the rows unequal, at the same length.
    b.attachment = Blob{1, 2, 4};
    EXPECT_NE(a, b);
}

TEST(Rows, DebugTextRedactsSecretsAndJsonLeavesTheBlobKeyOut) {
    Message m;
    m.id = "m1";
    m.content = "secret words";
    m.quoteText = "quoted words";
    m.attachment = Blob{9, 9};
    m.createdAt = fromEpochMs(0);
    const QString text = m.debugText();
    EXPECT_TRUE(text.startsWith("Message(id: m1, "));
    EXPECT_FALSE(text.contains("secret words"));
    EXPECT_FALSE(text.contains("quoted words"));
    // Blobs show up by length alone, so the debug text tells that an attachment exists without
    // printing its bytes.
    EXPECT_TRUE(text.contains("attachment: <2 bytes>"));

    AttachmentUpload u;
    u.blobKey = Blob{7, 7, 7};
    u.described = Blob{1};
    // JSON drops the key altogether, while the debug text below still names the field with its
    // size.
    EXPECT_FALSE(u.toJson().contains("blobKey"));
    EXPECT_TRUE(u.debugText().contains("blobKey: <3 bytes>"));
    OutboxData o;
    o.ciphertext = Blob{1, 2, 3, 4};
    EXPECT_TRUE(o.debugText().contains("ciphertext: <4 bytes>"));
}

// False for a plain type; the partial specialisation below turns it true for std::optional of
// anything.
template <class T>
constexpr bool isOptional = false;
template <class T>
constexpr bool isOptional<std::optional<T>> = true;

// Each row type's field list against its table: the same columns in the same
// order, optional exactly where the column takes NULL, the date-time unit
// the column keeps; a companion adds only "rowid".
template <class Row, class Companion = void>
void expectRowMatchesTable(const TableDef& table) {
    // All tables run through the same checks, so the row type's name is needed to tell which one
    // failed.
    SCOPED_TRACE(Row::kTypeName);
    std::vector<std::string> columns;
    Row::fields([&](const FieldSpec& f, auto member) {
        // Read before the push below, so i is this field's own position and picks the column at
        // the same place in the table.
        const size_t i = columns.size();
        columns.push_back(f.column);
        // Leaves this one visitor call when the row lists more fields than the table has columns,
        // before the index below can run past the end. The surplus is then reported by the size
        // check after the loop.
        ASSERT_LT(i, table.columns.size());
        const ColumnDef& def = table.columns[i];
        EXPECT_STREQ(f.column, def.name);
        using T = std::remove_cvref_t<decltype(std::declval<Row>().*member)>;
        // T is the member's type with reference and const stripped. Left on, they would make the
        // expression's type a reference to an optional, which the specialisation does not match,
        // and each nullable column would fail.
        EXPECT_EQ(isOptional<T>, !def.notNull) << f.column;
        // The two time kinds store different units, so a row that reads one as the other would be
        // off by a factor of 1000. Other kinds must carry no unit.
        const auto expectedUnit = def.kind == ColumnKind::EpochMs    ? FieldSpec::Unit::ms
                                  : def.kind == ColumnKind::DateTime ? FieldSpec::Unit::seconds
                                                                     : FieldSpec::Unit::plain;
        EXPECT_EQ(f.unit, expectedUnit) << f.column;
    });
    // Catches a row that lacks the table's last columns, which the checks made per field cannot
    // notice.
    EXPECT_EQ(columns.size(), table.columns.size());
    // Rows without a companion pass void; if constexpr keeps the code that calls Companion::fields
    // from being compiled for them.
    if constexpr (!std::is_void_v<Companion>) {
        std::vector<std::string> companionColumns;
        Companion::fields([&](const FieldSpec& f, auto) { companionColumns.push_back(f.column); });
        // Added after the size check above, because rowid is not in the table's own column list.
        // The companion has to name it last.
        columns.push_back("rowid");
        EXPECT_EQ(companionColumns, columns);
    }
}

TEST(Rows, FieldListsMatchTheirTables) {
    expectRowMatchesTable<Message, MessagesCompanion>(messagesTable());
    expectRowMatchesTable<MessageReaction, MessageReactionsCompanion>(messageReactionsTable());
    expectRowMatchesTable<Memory>(memoriesTable());
    expectRowMatchesTable<OutboxData, OutboxCompanion>(outboxTable());
    expectRowMatchesTable<Conversation, ConversationsCompanion>(conversationsTable());
    expectRowMatchesTable<MediaFile, MediaFilesCompanion>(mediaFilesTable());
    expectRowMatchesTable<AttachmentUpload, AttachmentUploadsCompanion>(attachmentUploadsTable());
    expectRowMatchesTable<Friend, FriendsCompanion>(friendsTable());
    expectRowMatchesTable<FriendRequest, FriendRequestsCompanion>(friendRequestsTable());
    expectRowMatchesTable<UserAudioPref, UserAudioPrefsCompanion>(userAudioPrefsTable());
}

TEST(Rows, CompanionDebugTextShowsAbsentNullAndRedactedFields) {
    auto m = MessagesCompanion::insert("m1", "c1", "u1", "secret words", 0, 1);
    // Present but null is a different thing from never set: this field prints as "null", an
    // untouched one as "absent".
    m.replyTo = presentNull<QString>();
    m.quoteText = QString("quoted words");
    m.attachment = Blob{1, 2};
    const QString text = m.debugText();
    EXPECT_TRUE(text.startsWith("MessagesCompanion(id: m1, conversationId: c1, senderId: u1, content: <redacted>, "))
        << text.toStdString();
    EXPECT_FALSE(text.contains("secret words"));
    EXPECT_FALSE(text.contains("quoted words"));
    // The closing bracket in the last part pins rowid as the final field of the text.
    for (const char* part : {"isMemory: absent", "attachment: <2 bytes>", "replyTo: null", "quoteText: <redacted>",
                             "quoteKind: absent", "status: 1", "rowid: absent)"})
        EXPECT_TRUE(text.contains(part)) << part;

    auto upload = AttachmentUploadsCompanion::insert("b", "m", "c", Blob{7, 7, 7}, Blob{1}, 3, fromEpochSeconds(9));
    EXPECT_TRUE(upload.debugText().contains("blobKey: <3 bytes>"));
}

TEST(Rows, JsonWritesSecondsColumnsAsMilliseconds) {
    Conversation c;
    c.lastMessageAt = fromEpochSeconds(1234);
    // The column keeps seconds but JSON carries milliseconds: 1234 * 1000 = 1234000.
    EXPECT_EQ(c.toJson()["lastMessageAt"], 1234000);
    EXPECT_EQ(c.toJson()["participantName"], nullptr);
}

TEST_F(DbTest, CompanionFieldsAbsentPresentAndNull) {
    auto m = msg("m1", "c1", "u1", 1000);
    m.replyTo = QString("r0");
    // The reply set at insert must survive this update, which is what the check on replyTo looks
    // at.
    insert(m);
    // Only status present: nothing else changes.
    tx([](Conn& c) { q::setMessageDeliveryStatus(c, "m1", 2); });
    auto row = *runTask(db().run(q::messageById, "m1"));
    EXPECT_EQ(row.status, 2);
    EXPECT_EQ(row.replyTo, std::optional<QString>("r0"));
    EXPECT_FALSE(row.forwarded);
    // Present-null empties the column; absent leaves it.
    MessagesCompanion change;
    change.replyTo = presentNull<QString>();
    // toColumns hands over the fields that are present, here replyTo alone, so the update writes
    // one column. The companion is captured by value because the closure runs on the worker.
    tx([change](Conn& c) { updateRows(c, messagesTable(), change.toColumns(), "id = ?", {QString("m1")}); });
    EXPECT_FALSE(runTask(db().run(q::messageById, "m1"))->replyTo.has_value());
}

TEST_F(DbTest, InsertsGetDefaultsAndRefuseMissingRequiredColumns) {
    // The odd 777 milliseconds show that the default comes from the clock and is not cut to whole
    // seconds.
    clock.setNow(1'700'000'000'777);
    insert(MessagesCompanion::insert("m1", "c1", "u1", "", 0, 0));
    EXPECT_EQ(runTask(db().run(q::messageById, "m1"))->createdAt.toMSecsSinceEpoch(), 1'700'000'000'777);

    auto noStatus = MessagesCompanion::insert("m2", "c1", "u1", "", 0, 0);
    // Takes away a required value that insert had filled in, so the write has to fail.
    noStatus.status.reset();
    try {
        insert(noStatus);
        // Reached when nothing was thrown. A plain EXPECT_THROW would not do here, as the message
        // must also name the missing column.
        ADD_FAILURE();
    } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find("status"), std::string::npos);
    }
    // With just the user id given, the remaining columns take their defaults: volume 1.0 and not
    // muted.
    runTask(db().run(q::upsertUserAudioPref, UserAudioPrefsCompanion::insert("u1")));
    auto prefs = runTask(db().run(q::allUserAudioPrefs));
    ASSERT_EQ(prefs.size(), 1u);
    EXPECT_EQ(prefs[0].volume, 1.0);
    EXPECT_FALSE(prefs[0].muted);
}

TEST_F(DbTest, UnknownDeletedByFailsTheRead) {
    insert(msg("m1", "c1", "u1", 1));
    // Written as raw SQL, since the point is a stored value the reader does not know.
    tx([](Conn& c) { c.exec("UPDATE messages SET deleted_by = 'janitor'"); });
    // The read fails rather than mapping the unknown value to some default.
    EXPECT_THROW(runTask(db().run(q::messageById, "m1")), DataError);
}

// ------------------------------------------------------------------- messages

TEST_F(DbTest, AdvanceNeverMovesAFailedRow) {
    struct Case {
        int64_t stored, proposed, expected;
    };
    // The same rules as the advance table above, this time applied by the query to a stored row: 4
    // holds against 1 and 3, and 0 does not become 4.
    const Case cases[] = {{4, 1, 4}, {4, 3, 4}, {3, 2, 3}, {0, 4, 0}, {1, 2, 2}};
    int i = 0;
    for (const auto& k : cases) {
        // A new id for each case, because they share one database.
        const QString id = QStringLiteral("m%1").arg(i++);
        insert(msg(id, "c1", "me", 1, k.stored));
        runTask(db().run(q::advanceMessageDeliveryStatus, id, k.proposed));
        EXPECT_EQ(runTask(db().run(q::messageById, id))->status, k.expected) << k.stored << "->" << k.proposed;
    }
}

TEST_F(DbTest, WatermarksAreInclusiveToTheMillisecond) {
    // This row is the one to move. Each of the others differs in one respect that should hold it
    // back: a later time, status 4, another sender, another conversation or a status already
    // higher.
    insert(msg("at", "c1", "me", 5000, 0));
    insert(msg("after", "c1", "me", 5001, 1));
    insert(msg("failed", "c1", "me", 10, 4));
    insert(msg("theirs", "c1", "them", 10, 0));
    insert(msg("other", "c2", "me", 10, 0));
    insert(msg("read", "c1", "me", 11, 3));

    // One millisecond before the row's time, so it must not be touched yet.
    runTask(db().run(q::applyReadWatermark, "c1", "me", fromEpochMs(4999)));
    EXPECT_EQ(runTask(db().run(q::messageById, "at"))->status, 0);
    // Exactly the row's time, which counts as covered: status goes from 0 to 2.
    runTask(db().run(q::applyDeliveredWatermark, "c1", "me", fromEpochMs(5000)));
    EXPECT_EQ(runTask(db().run(q::messageById, "at"))->status, 2);
    EXPECT_EQ(runTask(db().run(q::messageById, "read"))->status, 3);  // delivered never lowers read
    runTask(db().run(q::applyReadWatermark, "c1", "me", fromEpochMs(5000)));
    const std::pair<const char*, int64_t> expected[] = {{"at", 3},     {"after", 1}, {"failed", 4},
                                                        {"theirs", 0}, {"other", 0}, {"read", 3}};
    // Just "at" went on to 3. The row at 5001 lies one millisecond past the watermark and keeps
    // its 1.
    for (const auto& [id, status] : expected) EXPECT_EQ(runTask(db().run(q::messageById, id))->status, status) << id;
}

TEST_F(DbTest, ThreadOrderBreaksTiesByInsertion) {
    // Three rows share the time 100 and go in as b, a, c, so a tie broken by id would show up as
    // a, b, c.
    for (const char* id : {"b", "a", "c"}) insert(msg(id, "c1", "u", 100));
    insert(msg("old", "c1", "u", 50));
    insert(msg("new", "c1", "u", 200));
    insert(msg("elsewhere", "c2", "u", 100));

    // Takes the newest four and returns them oldest first; the row at 50 falls outside.
    const auto window = tx([](Conn& c) { return q::threadWindow(c, "c1", 4); });
    EXPECT_EQ(ids(window), QStringList({"b", "a", "c", "new"}));
    // Depth counts back from the newest message, which is 1. Among equal times the one inserted
    // last is nearer the end, so c is 2 and b is 4. A message of another conversation has no
    // depth.
    const std::pair<const char*, std::optional<int64_t>> depths[] = {
        {"new", 1}, {"c", 2}, {"a", 3}, {"b", 4}, {"old", 5}, {"elsewhere", std::nullopt}};
    for (const auto& [id, depth] : depths) EXPECT_EQ(runTask(db().run(q::threadDepthOf, "c1", id)), depth) << id;
    // Returns the message itself preceded by at most two earlier rows, in thread order.
    const auto before = runTask(db().run(q::messageWithRowsBefore, "c1", "c", 2));
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(ids(*before), QStringList({"b", "a", "c"}));
    EXPECT_EQ(ids(*runTask(db().run(q::messageWithRowsBefore, "c1", "old", 20))), QStringList({"old"}));
    EXPECT_EQ(runTask(db().run(q::latestMessages)).size(), 0u);  // no conversation rows
    runTask(db().run(q::insertConversationIfAbsent, ConversationsCompanion::insert("c1", "u")));
    // The conversation row is what makes the thread appear here; its messages were stored all
    // along.
    EXPECT_EQ(runTask(db().run(q::latestMessages)).at("c1").id, "new");
    EXPECT_EQ(runTask(db().run(q::latestMessageCreatedAt, "c1"))->toMSecsSinceEpoch(), 200);
}

TEST_F(DbTest, UnreadTailCountsBlockedSendersApart) {
    insert(msg("m1", "c1", "a", 1));
    insert(msg("m2", "c1", "blocked", 2));
    insert(msg("m3", "c1", "b", 3));
    insert(msg("mine", "c1", "me", 4));
    runTask(db().run(q::upsertBlockedUser, {"blocked", {}, {}, {}, fromEpochMs(1)}));
    // Of the three messages from others, the blocked sender's goes into the count and stays out of
    // the list. The user's own message is in neither.
    auto tail = runTask(db().run(q::unreadFromOthers, "c1", "me", 5, 3));
    EXPECT_EQ(tail.blocked, 1);
    EXPECT_EQ(ids(tail.messages), QStringList({"m1", "m3"}));
    // With 0 in place of 5 the list is empty, yet the blocked message is still counted.
    tail = runTask(db().run(q::unreadFromOthers, "c1", "me", 0, 3));
    EXPECT_EQ(tail.blocked, 1);
    EXPECT_TRUE(tail.messages.empty());
    // With 0 in place of 3 no message is looked at, so the blocked count drops to 0 as well.
    EXPECT_EQ(runTask(db().run(q::unreadFromOthers, "c1", "me", 5, 0)).blocked, 0);
    EXPECT_EQ(ids(runTask(db().run(q::recentIncomingMessages, "c1", "me"))), QStringList({"m3"}));
}

TEST_F(DbTest, ConversationCountersAndConsumedIds) {
    runTask(db().run(q::insertConversationIfAbsent, ConversationsCompanion::insert("c1", "u")));
    runTask(db().run(q::updateConversationOnNewMessage, "c1", fromEpochSeconds(100), true));
    runTask(db().run(q::uncountConversationMessage, "c1"));
    // The counter went from 0 to 1 and back to 0; uncounting once more must not take it below
    // zero.
    runTask(db().run(q::uncountConversationMessage, "c1"));
    auto conv = runTask(db().run(q::orderedConversations)).at(0);
    EXPECT_EQ(conv.unreadCount, 0);
    EXPECT_EQ(conv.lastMessageAt, fromEpochSeconds(100));

    const int64_t day = 86'400'000;
    runTask(db().run(q::markMessageConsumed, "x", fromEpochMs(10 * day)));
    // A repeated mark keeps the first time, so day 10 stands and day 11 is ignored.
    runTask(db().run(q::markMessageConsumed, "x", fromEpochMs(11 * day)));
    EXPECT_EQ(tx([](Conn& c) { return c.scalarInt("SELECT consumed_at FROM consumed_messages"); }),
              std::optional<int64_t>(10 * day));
    // Marking y also clears out old marks: x is 61 days older and is gone afterwards.
    runTask(db().run(q::markMessageConsumed, "y", fromEpochMs(71 * day)));
    EXPECT_FALSE(runTask(db().run(q::isMessageConsumed, "x")));
    EXPECT_TRUE(runTask(db().run(q::isMessageConsumed, "y")));
}

// ------------------------------------------------------------------ reactions

TEST_F(DbTest, TalliesKeepReactionOrder) {
    insert(msg("m1", "c1", "me", 1));
    insert(msg("m2", "c1", "me", 2));
    // The row marked false is a withdrawn reaction. It has the earliest time on m1, so counting it
    // would put "gone" at the head of the list.
    const std::tuple<const char*, const char*, const char*, int64_t, bool> rows[] = {{"m2", "x", "🙂", 5, true},
                                                                                     {"m1", "b", "👍", 7, true},
                                                                                     {"m1", "a", "👍", 7, true},
                                                                                     {"m1", "c", "🎉", 8, true},
                                                                                     {"m1", "gone", "👍", 6, false}};
    for (const auto& row : rows) {
        tx([row](Conn& c) {
            const auto& [m, r, e, ts, on] = row;
            insertRow(c, messageReactionsTable(),
                      MessageReactionsCompanion::insert(m, r, QString::fromUtf8(e), fromEpochMs(ts), on).toColumns());
        });
    }
    const auto m1 = runTask(db().run(q::reactionsOf, "m1"));
    // One tally for each emoji, in order of first use: two reactors at 7, then one at 8.
    ASSERT_EQ(m1.size(), 2u);
    EXPECT_EQ(m1[0].emoji, QString::fromUtf8("👍"));
    EXPECT_EQ(m1[0].reactorIds, QStringList({"b", "a"}));  // equal times: insertion order
    EXPECT_EQ(m1[1].reactorIds, QStringList({"c"}));
    const auto window = tx([](Conn& c) { return q::reactionsWindow(c, "c1", 500); });
    ASSERT_EQ(window.size(), 2u);
    // The messages follow their reactions, not their own age: m2 was reacted to at 5, while the
    // first reaction still standing on m1 is from 7.
    EXPECT_EQ(window[0].first, "m2");  // first standing reaction first
    EXPECT_TRUE(runTask(db().run(q::reactionsOf, "none")).empty());
}

TEST(Rows, ReactionTallyRules) {
    // A tally with a number but no names. Whose it is comes from the stored flag, so isMine
    // answers true for whatever id is asked.
    ReactionTally counted{"x", {}, 3, true};
    EXPECT_FALSE(counted.named());
    EXPECT_TRUE(counted.isMine("nobody"));
    EXPECT_EQ(counted.toString(), "ReactionTally(x, 3, mine)");
    ReactionTally listed{"x", {"a", "b"}, 2, std::nullopt};
    EXPECT_TRUE(listed.named());
    ReactionTally swapped{"x", {"b", "a"}, 2, std::nullopt};
    // The order of the reactors is part of equality, so the same people in another order make a
    // different tally.
    EXPECT_NE(listed, swapped);
    // Having ids is what makes a tally named; the count may be missing.
    EXPECT_TRUE(ReactionTally({"x", {"a"}, std::nullopt, std::nullopt}).named());
}

TEST_F(DbTest, WaitingReactionsNewestTakenOldestFirst) {
    runTask(db().run(q::insertConversationIfAbsent, ConversationsCompanion::insert("c1", "them")));
    insert(msg("mine", "c1", "me", 1));
    for (int i = 0; i < 12; ++i) {
        const QString reactor = QStringLiteral("r%1").arg(i);
        tx([=](Conn& c) {
            // Times run from 100 to 111, giving each reaction a distinct age to be ranked by.
            insertRow(c, messageReactionsTable(),
                      MessageReactionsCompanion::insert("mine", reactor, "x", fromEpochMs(100 + i), true).toColumns());
        });
        runTask(db().run(q::markReactionWaiting, "mine", reactor, "x", clock.nowMs()));
    }
    // Twelve wait and eight are asked for: the newest eight, r4 to r11, come back oldest first.
    auto waiting = runTask(db().run(q::waitingReactions, "c1", "me", 8, false));
    ASSERT_EQ(waiting.size(), 8u);
    EXPECT_EQ(waiting.front().reactorId, "r4");
    EXPECT_EQ(waiting.back().reactorId, "r11");
    EXPECT_TRUE(runTask(db().run(q::waitingReactions, "c1", "me", 0, false)).empty());
    // Reading the conversation later ends the wait.
    clock.advance(10);
    // Takes a read time later than the one the marks were made with, since the clock was moved on
    // just before.
    runTask(db().run(q::resetUnreadCount, "c1", clock.nowMs()));
    EXPECT_TRUE(runTask(db().run(q::waitingReactions, "c1", "me", 8, false)).empty());
}

// ------------------------------------------------------ conversations, outbox

TEST_F(DbTest, OutboxReEnqueueKeepsRetryCountAndQueueTime) {
    auto first = OutboxCompanion::insert("o1", "c1", Blob{1}, "[\"a\"]");
    first.queuedAt = fromEpochSeconds(1000);
    runTask(db().run(q::enqueueOutbox, first));
    auto second = OutboxCompanion::insert("o2", "c1", Blob{2}, "[]");
    second.queuedAt = fromEpochSeconds(2000);
    runTask(db().run(q::enqueueOutbox, second));
    // Two failures make the retry count 2, which the later enqueue must not reset.
    runTask(db().run(q::markOutboxFailed, "o1"));
    runTask(db().run(q::markOutboxFailed, "o1"));
    // An id that is not queued is ignored and creates no row, as the size check below confirms.
    runTask(db().run(q::markOutboxFailed, "missing"));
    // No queue time is given this time. Payload and recipients are replaced, but the row keeps its
    // 1000 and so stays ahead of o2 at 2000.
    runTask(db().run(q::enqueueOutbox, OutboxCompanion::insert("o1", "c1", Blob{9, 9}, "[\"b\"]")));
    auto rows = runTask(db().run(q::listPendingOutbox));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "o1");
    EXPECT_EQ(rows[0].retryCount, 2);
    EXPECT_EQ(rows[0].queuedAt, fromEpochSeconds(1000));
    EXPECT_EQ(rows[0].ciphertext, (Blob{9, 9}));
    EXPECT_EQ(rows[0].recipientIds, "[\"b\"]");
}

TEST_F(DbTest, ConversationsOrderAndUserIds) {
    // The spaces are deliberate: the id set further down expects "pa".
    auto a = ConversationsCompanion::insert("a", " pa ");
    // An empty string and a number sit among the members; both are skipped and m1 and m2 are kept.
    a.memberIdsJson = QString(R"(["m1", "", 5, "m2"])");
    auto b = ConversationsCompanion::insert("b", "pb");
    b.lastMessageAt = fromEpochSeconds(10);
    // Text that does not parse adds no members, and the call still succeeds for the other
    // conversations.
    b.memberIdsJson = QString("not json");
    auto c = ConversationsCompanion::insert("c", "pc");
    c.lastMessageAt = fromEpochSeconds(20);
    for (const auto& row : {a, b, c}) EXPECT_TRUE(runTask(db().run(q::insertConversationIfAbsent, row)));
    auto again = ConversationsCompanion::insert("a", "changed");
    // False means the id was already there. The stored row is left alone, which is why "changed"
    // is missing from the user ids below.
    EXPECT_FALSE(runTask(db().run(q::insertConversationIfAbsent, again)));
    QStringList order;
    for (const auto& conv : runTask(db().run(q::orderedConversations))) order << conv.id;
    // Latest message first; a conversation that has had none comes last.
    EXPECT_EQ(order, QStringList({"c", "b", "a"}));
    EXPECT_EQ(runTask(db().run(q::conversationUserIds)), (QSet<QString>{"pa", "m1", "m2", "pb", "pc"}));
    EXPECT_THROW(runTask(db().run(q::insertConversationIfAbsent, ConversationsCompanion{})), std::invalid_argument);
}

TEST_F(DbTest, PredateMarksAndBootstrapFlag) {
    // Ids are trimmed and blanks skipped, so " c1 " and "c1" are one mark and the repeat is no
    // error.
    runTask(db().run(q::markConversationsPredateDevice, {" c1 ", "", "c1", "c2"}));
    EXPECT_TRUE(runTask(db().run(q::conversationPredatesDevice, "c1")));
    EXPECT_FALSE(runTask(db().run(q::conversationPredatesDevice, "  ")));
    EXPECT_FALSE(runTask(db().run(q::bootstrapPredatesPending)));
    runTask(db().run(q::setBootstrapPredatesPending, true));
    EXPECT_TRUE(runTask(db().run(q::bootstrapPredatesPending)));
    // Any flag row gets a value the setter did not write, and the reader must take it as not set.
    tx([](Conn& c) { c.exec("UPDATE app_flags SET value = 'yes'"); });
    EXPECT_FALSE(runTask(db().run(q::bootstrapPredatesPending)));
}

// ---------------------------------------------------------------------- caches

CachedChannel channel(const QString& id, int64_t pos, const QString& kind = "text",
                      std::optional<bool> reader = std::nullopt) {
    // The name is derived from the id, so a test can predict what channelPlace returns. Columns
    // not needed here stay null.
    return CachedChannel{id, kind, pos, "name-" + id, std::nullopt, std::nullopt, std::nullopt, reader, std::nullopt};
}

TEST_F(DbTest, CacheReplacementReturnsDroppedIdsAndRollsBackWhole) {
    runTask(db().run(q::replaceServers,
                     {{"s1", "owner", fromEpochMs(1), "One", {}}, {"s2", "member", fromEpochMs(2), "Two", {}}}));
    // The result is the set of ids that vanished, so the first fill returns an empty one.
    EXPECT_TRUE(runTask(db().run(q::replaceChannels, "s1", {channel("a", 2), channel("b", 1)})).isEmpty());
    runTask(db().run(q::replaceChannels, "s2", {channel("c", 1)}));
    // Channels may be cached under a server that is not in the list; this one serves to be dropped
    // later.
    runTask(db().run(q::replaceChannels, "ghost", {channel("g", 1)}));
    // Just a is gone; b is in both lists and counts as kept.
    EXPECT_EQ(runTask(db().run(q::replaceChannels, "s1", {channel("b", 1)})), QSet<QString>{"a"});

    // A duplicate id refuses the whole replacement: the previous cache stays.
    EXPECT_THROW(runTask(db().run(q::replaceChannels, "s1", {channel("x", 1), channel("x", 2)})), SqliteError);
    EXPECT_EQ(runTask(db().run(q::cachedChannels, "s1")).size(), 1u);
    // A channel id is unique across servers, not just within one.
    EXPECT_THROW(runTask(db().run(q::replaceChannels, "s1", {channel("c", 1)})), SqliteError);  // cached under s2

    // Keeping s1 alone drops the channels of s2 and those of the unlisted "ghost". Channel b
    // stays, since its server is still listed under a new name.
    const auto dropped = runTask(db().run(q::replaceServers, {{"s1", "owner", fromEpochMs(1), "Renamed", {}}}));
    EXPECT_EQ(dropped, (QSet<QString>{"c", "g"}));
    EXPECT_EQ(runTask(db().run(q::serversWithCachedChannels)), QSet<QString>{"s1"});
    // The place shows the server's new name, though the channel itself was not written again.
    EXPECT_EQ(runTask(db().run(q::channelPlace, "b")), std::optional<ChannelPlace>(ChannelPlace{"name-b", "Renamed"}));
    EXPECT_FALSE(runTask(db().run(q::channelPlace, "c")).has_value());
    // An empty list is a valid replacement and removes what is left.
    EXPECT_EQ(runTask(db().run(q::replaceServers, {})), QSet<QString>{"b"});
}

TEST_F(DbTest, RolesAndForwardDestinations) {
    runTask(db().run(q::replaceServers, {{"s1", "owner", fromEpochMs(1), "One", {}}}));
    // Four channels to sort out: a text channel and a secret one the user can read may be
    // forwarded to, a voice channel and a secret one without access may not.
    runTask(db().run(q::replaceChannels, "s1",
                     {channel("t", 3), channel("v", 1, "voice"), channel("sr", 2, "secret", true),
                      channel("sn", 0, "secret", false)}));
    // A text channel whose server is not cached, so it must not be offered either.
    runTask(db().run(q::replaceChannels, "orphan", {channel("o", 0)}));
    QStringList dest;
    for (const auto& d : runTask(db().run(q::forwardChannelDestinations))) dest << d.channelId;
    // Ordered by position, not by insertion: 2 comes before 3.
    EXPECT_EQ(dest, QStringList({"sr", "t"}));
    runTask(
        db().run(q::replaceRoles, "s1",
                 {{"low", "Low", {}, 1, "", false, false, true}, {"high", "High", 7, 9, "a,b", true, true, false}}));
    auto roles = runTask(db().run(q::cachedRoles, "s1"));
    ASSERT_EQ(roles.size(), 2u);
    // Listed second but returned first, as its 9 outranks the other role's 1.
    EXPECT_EQ(roles[0].id, "high");
    EXPECT_EQ(roles[0].color, std::optional<int64_t>(7));
}

// ---------------------------------------------------------------------- people

TEST_F(DbTest, FriendsOrderAndBlockedReplacement) {
    auto named = [](const QString& id, std::optional<QString> name) {
        auto f = FriendsCompanion::insert(id);
        // Without a name the field stays absent, which leaves the column null.
        if (name) f.username = std::optional<QString>(*name);
        return f;
    };
    runTask(db().run(q::replaceFriends, {named("1", "bob"), named("2", std::nullopt), named("3", "Zed")}));
    QStringList order;
    for (const auto& f : runTask(db().run(q::getFriends))) order << f.userId;
    // The friend without a name comes first, then "Zed" before "bob", because the order is
    // case-sensitive and capitals sort ahead of small letters.
    EXPECT_EQ(order, QStringList({"2", "3", "1"}));
    // The duplicate id makes the replacement fail as a whole, so the count afterwards is still the
    // earlier three.
    EXPECT_THROW(runTask(db().run(q::replaceFriends, {named("9", {}), named("9", {})})), SqliteError);
    EXPECT_EQ(runTask(db().run(q::friendCount)), 3);

    runTask(db().run(q::upsertBlockedUser, {"kept", {}, {}, {}, fromEpochMs(1)}));
    runTask(db().run(q::upsertBlockedUser, {"old", {}, {}, {}, fromEpochMs(2)}));
    // The ids in the last argument keep their local state whatever the new list says. "kept" is
    // missing from the list and stays blocked; "unblockedHere" is listed but is not added. "old"
    // has no such cover and goes.
    runTask(db().run(q::replaceBlockedUsers,
                     {{"new", {}, {}, {}, fromEpochMs(3)}, {"unblockedHere", {}, {}, {}, fromEpochMs(4)}},
                     {"kept", "unblockedHere"}));
    QStringList blocked;
    for (const auto& b : runTask(db().run(q::listBlockedUsers))) blocked << b.userId;
    // Most recently blocked first: time 3 before time 1.
    EXPECT_EQ(blocked, QStringList({"new", "kept"}));
    EXPECT_FALSE(runTask(db().run(q::isUserBlocked, "")));
}

// ----------------------------------------------------------------------- sweep

TEST_F(DbTest, SweepCutOffs) {
    const int64_t now = clock.nowMs();
    const int64_t day = 86'400'000;
    tx([&](Conn& c) {
        // Two days separate this key from the next one, 31 against 29 days, with the cut-off in
        // between.
        c.execute("INSERT INTO sender_keys VALUES ('s', 'u', 1, x'01', x'00', 0, x'00', NULL, 0, 0, ?)",
                  {now - 31 * day});
        c.execute("INSERT INTO sender_keys VALUES ('s', 'u', 1, x'02', x'00', 0, x'00', NULL, 0, 0, ?)",
                  {now - 29 * day});
        // A key without a time has no age to judge and is kept.
        c.execute("INSERT INTO sender_keys VALUES ('s', 'u', 1, x'03', x'00', 0, x'00', NULL, 0, 0, NULL)");
        // Older than the next session, but its fourth value is 1 where the other has 0; that alone
        // lets it survive.
        c.execute(
            "INSERT INTO ratchet_sessions VALUES ('p', 1, x'01', 1, x'', x'', x'', NULL, NULL, 0, NULL, 0, 0, x'', "
            "NULL, ?)",
            {now - 40 * day});
        c.execute(
            "INSERT INTO ratchet_sessions VALUES ('p', 1, x'02', 0, x'', x'', x'', NULL, NULL, 0, NULL, 0, 0, x'', "
            "NULL, ?)",
            {now - 31 * day});
        // This prekey has the id 7, which protects the opened first message that refers to 7. The
        // one referring to 8 has no such row and is swept, though both are 38 days old.
        c.execute("INSERT INTO weekly_prekeys VALUES ('classic', 7, x'', x'', x'', 1, NULL)");
        c.execute("INSERT INTO opened_first_messages VALUES (x'01', 7, ?)", {now - 38 * day});
        c.execute("INSERT INTO opened_first_messages VALUES (x'02', 8, ?)", {now - 38 * day});
        // Here age alone decides: 38 days is swept and 36 days is kept.
        c.execute("INSERT INTO opened_bot_seals VALUES (x'01', ?, NULL)", {now - 38 * day});
        c.execute("INSERT INTO opened_bot_seals VALUES (x'02', ?, NULL)", {now - 36 * day});
    });
    runTask(db().sweepSavedState());
    const auto left = tx([](Conn& c) {
        QStringList out;
        // Each key gets a prefix for its table, so one list shows the survivors of all four.
        c.select(
            "SELECT 'sk' || hex(key_id) FROM sender_keys UNION ALL SELECT 'rs' || hex(base_key) FROM ratchet_sessions "
            "UNION ALL SELECT 'of' || hex(ephemeral_key) FROM opened_first_messages "
            "UNION ALL SELECT 'bs' || hex(ephemeral_key) FROM opened_bot_seals",
            {}, [&](const Statement& s) { out << s.text(0); });
        // A UNION ALL promises no order, so the list is sorted before it is compared.
        out.sort();
        return out;
    });
    EXPECT_EQ(left, QStringList({"bs02", "of01", "rs01", "sk02", "sk03"}));
}

// ------------------------------------------------------------- secret channels

TEST_F(DbTest, SecretChannelReadersCountsAndClearing) {
    runTask(db().run(q::replaceServers, {{"s1", "owner", fromEpochMs(1), "One", {}}}));
    auto secret = channel("sc", 0, "secret", true);
    // Readers are stored as one comma-separated text; the empty entry in the middle is read back
    // as an empty id, not skipped.
    secret.readers = QString("a,,b");
    secret.moderators = QString("a,z");
    runTask(db().run(q::replaceChannels, "s1", {secret, channel("t", 1)}));
    EXPECT_EQ(*runTask(db().run(q::cachedSecretChannelReaders, "sc")), QStringList({"a", "", "b"}));
    // A channel that is not secret has no reader list at all, which is not the same as an empty
    // one.
    EXPECT_FALSE(runTask(db().run(q::cachedSecretChannelReaders, "t")).has_value());
    EXPECT_TRUE(runTask(db().run(q::moderates, "sc", "a")));
    EXPECT_FALSE(runTask(db().run(q::moderates, "sc", "z")));  // moderator but not a reader
    // A comma inside an id would read back as two readers, so the update is refused.
    EXPECT_THROW(runTask(db().run(q::updateSecretChannelReaders, "sc", {"a", "evil,id"}, 2, std::nullopt)),
                 std::invalid_argument);
    runTask(db().run(q::updateSecretChannelReaders, "sc", {"a", "b"}, 3, std::nullopt));
    EXPECT_EQ(*runTask(db().run(q::cachedSecretChannelList, "sc")), (SecretChannelReaders{{"a", "b"}, 3}));
    // Passing no value for the reader flag leaves the cached one as it was.
    EXPECT_EQ(runTask(db().run(q::cachedChannels, "s1"))[0].isReader, std::optional<bool>(true));

    runTask(db().run(q::bumpSecretChannelUnread, "sc", false));
    // The flag raises the first counter as well as the second: one plain and one flagged message
    // give 1 and 2.
    runTask(db().run(q::bumpSecretChannelUnread, "sc", true));
    EXPECT_EQ(runTask(db().run(q::secretChannelUnread, "sc")), (UnreadCounts{1, 2}));
    EXPECT_EQ(runTask(db().run(q::secretChannelUnreadByServer)).size(), 1u);
    runTask(db().run(q::uncountSecretChannelMessage, "sc", true));
    // The second counter goes from 2 to 0, while the first is already at 0 after one call and must
    // stay there.
    runTask(db().run(q::uncountSecretChannelMessage, "sc", true));
    EXPECT_EQ(runTask(db().run(q::secretChannelUnread, "sc")), (UnreadCounts{0, 0}));
    // Once both counters reach zero the row itself is removed, rather than kept with zeros.
    EXPECT_EQ(tx([](Conn& c) { return *c.scalarInt("SELECT COUNT(*) FROM secret_channel_unread"); }), 0);

    insert(msg("sm", "sc", "a", 1));
    runTask(db().run(q::bumpSecretChannelUnread, "sc", false));
    runTask(db().run(q::markConversationsPredateDevice, {"sc"}));
    // Clears what belongs to the channel's history: messages, predate mark and unread counts. The
    // channel stays in the cache, as the check on its size shows.
    runTask(db().run(q::clearSecretChannel, "sc"));
    EXPECT_FALSE(runTask(db().run(q::messageById, "sm")).has_value());
    EXPECT_FALSE(runTask(db().run(q::conversationPredatesDevice, "sc")));
    EXPECT_EQ(runTask(db().run(q::cachedChannels, "s1")).size(), 1u);
    EXPECT_EQ(runTask(db().run(q::secretChannelUnread, "sc")), (UnreadCounts{0, 0}));
}

// ------------------------------------------------------------ faces, devices

TEST_F(DbTest, DeletedMarkIsSticky) {
    // The companion is built in a lambda called on the spot, because the name has to be set after
    // insert has made the row.
    runTask(db().run(q::insertConversationIfAbsent, [] {
        auto c = ConversationsCompanion::insert("d1", "u1");
        c.participantName = std::optional<QString>("Ann");
        return c;
    }()));
    runTask(db().run(q::upsertFaceDirectoryRow, "user", "u1", "Ann", "lookup", "st1", "ann", 5));
    // The id is trimmed before use, so the mark lands on u1.
    runTask(db().run(q::markFaceDirectoryDeleted, " u1 "));
    // The row still accepts writes after the mark, but names and stamp are not taken in; the
    // source alone changes to "stamped".
    runTask(db().run(q::upsertFaceDirectoryRow, "user", "u1", "Ann 2", "stamped", "st2", "ann2", std::nullopt));
    runTask(db().run(q::upsertFaceDirectoryNames, "user", "u1", "Ann 3", "ann3"));
    auto row = *runTask(db().run(q::faceDirectoryRow, "user", "u1"));
    EXPECT_EQ(row, (FaceRow{true, std::nullopt, std::nullopt, "stamped", std::nullopt, std::nullopt}));
    // The mark reaches beyond the directory: the conversation with this user loses its stored name
    // too.
    EXPECT_FALSE(runTask(db().run(q::orderedConversations))[0].participantName.has_value());
}

TEST_F(DbTest, FaceNamesRulesAndChunkedLookup) {
    runTask(db().run(q::upsertFaceDirectoryRow, "user", "u1", "Disp", "lookup", "st", "user1", 100));
    // A missing display name leaves the old one in place, so just the username changes.
    runTask(db().run(q::upsertFaceDirectoryNames, "user", "u1", std::nullopt, "renamed"));
    runTask(db().run(q::upsertFaceDirectoryNames, "user", "u2", " ", " "));  // nothing written
    // Missing names do not erase the stored ones, but a missing stamp does clear the stamp.
    runTask(db().run(q::upsertFaceDirectoryRow, "user", "u1", std::nullopt, "lookup", std::nullopt, std::nullopt, 100));
    auto row = *runTask(db().run(q::faceDirectoryRow, "user", "u1"));
    EXPECT_EQ(row.username, std::optional<QString>("renamed"));
    EXPECT_EQ(row.displayName, std::optional<QString>("Disp"));
    EXPECT_FALSE(row.stamp.has_value());  // a live row loses a stamp the write does not carry
    // For the user's own names the blanks differ: a blank display name removes the old one, a
    // blank username is ignored.
    runTask(db().run(q::setFaceDirectoryOwnNames, "u1", " ", " "));
    row = *runTask(db().run(q::faceDirectoryRow, "user", "u1"));
    EXPECT_FALSE(row.displayName.has_value());
    EXPECT_EQ(row.username, std::optional<QString>("renamed"));

    QStringList many;
    // All 1200 inserts share one transaction, instead of a commit for each row.
    tx([](Conn& c) {
        for (int i = 0; i < 1200; ++i)
            q::upsertFaceDirectoryNames(c, "user", QStringLiteral("x%1").arg(i), std::nullopt, "n");
    });
    // 40000 entries are more than the 32766 variables SQLite lets one statement bind by default.
    // They repeat 1300 ids, of which 1200 have a row, so the result must hold 1200 names.
    for (int i = 0; i < 40000; ++i) many << QStringLiteral("x%1").arg(i % 1300);
    many << " "
         << "";
    EXPECT_EQ(runTask(db().run(q::faceDirectoryNames, "user", many)).size(), 1200u);

    // One below the limit of 1000 used in the deletion, so this row is just old enough to go.
    runTask(db().run(q::upsertFaceDirectoryRow, "user", "old", {}, "lookup", {}, "o", 999));
    runTask(db().run(q::upsertFaceDirectoryRow, "user", "stamped", {}, "stamped", {}, "s", std::nullopt));
    runTask(db().run(q::deleteFaceDirectoryLookupsBefore, 1000));
    EXPECT_FALSE(runTask(db().run(q::faceDirectoryRow, "user", "old")).has_value());
    EXPECT_TRUE(runTask(db().run(q::faceDirectoryRow, "user", "stamped")).has_value());
    EXPECT_TRUE(runTask(db().run(q::faceDirectoryRow, "user", "x1")).has_value());  // no lookup time: never expires
}

TEST_F(DbTest, DeviceLearningAndHighWaterMark) {
    runTask(db().run(q::learnDevices, "u", {5}));
    // Returns the ids that were new: 5 is known already and the repeated 3 counts once. The user
    // id is trimmed.
    EXPECT_EQ(runTask(db().run(q::learnDevices, " u ", {3, 5, 3})), QSet<int64_t>{3});
    EXPECT_EQ(runTask(db().run(q::knownDevices, "u")), (QSet<int64_t>{3, 5}));
    // Learning devices does not move the high-water mark, although 5 is already known.
    EXPECT_EQ(runTask(db().run(q::highestDeviceSeen, "u")), 0);
    EXPECT_FALSE(runTask(db().run(q::raiseHighestDeviceSeen, "u", 4)));  // no row: nothing raised
    // Unlike raise, bump creates the row when there is none. The lower value in the next call
    // leaves the mark at 4.
    runTask(db().run(q::bumpHighestDeviceSeen, "u", 4));
    runTask(db().run(q::bumpHighestDeviceSeen, "u", 2));
    EXPECT_EQ(runTask(db().run(q::highestDeviceSeen, "u")), 4);
    // A raise succeeds for a strictly higher id: with the mark at 4, both 3 and 4 are refused and
    // 6 is taken.
    const std::pair<int64_t, bool> raises[] = {{3, false}, {4, false}, {6, true}};
    for (const auto& [id, raised] : raises)
        EXPECT_EQ(runTask(db().run(q::raiseHighestDeviceSeen, "u", id)), raised) << id;
    EXPECT_EQ(runTask(db().run(q::highestDeviceSeen, "u")), 6);
    runTask(db().run(q::setAvatarCacheHash, "user", "u", "h1"));
    // A second write for the same key replaces the hash instead of failing.
    runTask(db().run(q::setAvatarCacheHash, "user", "u", "h2"));
    EXPECT_EQ(runTask(db().run(q::avatarCacheHash, "user", "u")), std::optional<QString>("h2"));
    EXPECT_FALSE(runTask(db().run(q::avatarCacheHash, "user", " ")).has_value());
}

}  // namespace
}  // namespace kavru::storage::test
