// Tables of community servers: servers, members, roles, bans, channels,
// overrides, secret-channel readers, channel messages with reactions, read
// positions, notification levels and bots.
#include "store.h"

namespace kavru::devservice {

// Creates the SQLite tables and indexes behind community servers in one exec call on the given
// store. Nearly every statement hangs off servers or channels: deleting a server row cascades to
// its members, roles, bans and channels, and from the channels on to overrides, secret readers,
// messages, reactions and read positions. SQLite carries out those cascades only on a connection
// with foreign keys switched on. Each statement says IF NOT EXISTS, so a second run leaves present
// tables and their rows alone, but it also means a column added here does not reach a table that
// already exists.
void createCommunitySchema(Store& store) {
    // User ids carry no foreign key in these tables, and notification_levels, command_uses and
    // bots reference nothing, so their rows outlive a deleted server or channel unless removed
    // explicitly. Message ids are AUTOINCREMENT, so the id of a deleted row is not given out again
    // and a stored last_read_message_id cannot come to point at a newer message. The unique index
    // on channel, sender and client_msg_id refuses a second row for the same client id, while rows
    // with a NULL client_msg_id never collide, since SQLite treats NULLs as distinct. The
    // reactions key allows one row per message, emoji and user.
    store.exec(R"SQL(
CREATE TABLE IF NOT EXISTS servers(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  icon TEXT,
  created_at INTEGER NOT NULL,
  invite_code TEXT UNIQUE,
  taken_down_at INTEGER,
  taken_down_reason TEXT,
  perm_version INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS servers_owner ON servers(owner_id);
CREATE TABLE IF NOT EXISTS server_members(
  server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  joined_at INTEGER NOT NULL,
  is_bot INTEGER NOT NULL DEFAULT 0,
  added_by TEXT,
  read_all_since INTEGER,
  read_all_by TEXT,
  PRIMARY KEY(server_id, user_id));
CREATE INDEX IF NOT EXISTS server_members_user ON server_members(user_id);
CREATE TABLE IF NOT EXISTS roles(
  id TEXT PRIMARY KEY,
  server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  color INTEGER,
  position INTEGER NOT NULL,
  permissions INTEGER NOT NULL,
  display_separately INTEGER NOT NULL DEFAULT 0,
  mentionable INTEGER NOT NULL DEFAULT 0,
  is_everyone INTEGER NOT NULL DEFAULT 0,
  bot_id TEXT);
CREATE INDEX IF NOT EXISTS roles_server ON roles(server_id, position);
CREATE TABLE IF NOT EXISTS member_roles(
  server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  role_id TEXT NOT NULL REFERENCES roles(id) ON DELETE CASCADE,
  PRIMARY KEY(server_id, user_id, role_id));
CREATE INDEX IF NOT EXISTS member_roles_role ON member_roles(role_id);
CREATE TABLE IF NOT EXISTS server_bans(
  server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  banned_by TEXT NOT NULL,
  banned_at INTEGER NOT NULL,
  PRIMARY KEY(server_id, user_id));
CREATE TABLE IF NOT EXISTS channels(
  id TEXT PRIMARY KEY,
  server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  position INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  reader_revision INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS channels_server ON channels(server_id, position);
CREATE TABLE IF NOT EXISTS channel_overrides(
  channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  target_kind TEXT NOT NULL,
  target_id TEXT NOT NULL,
  allow INTEGER NOT NULL,
  deny INTEGER NOT NULL,
  PRIMARY KEY(channel_id, target_kind, target_id));
CREATE TABLE IF NOT EXISTS secret_readers(
  channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  added_at INTEGER NOT NULL,
  PRIMARY KEY(channel_id, user_id));
CREATE INDEX IF NOT EXISTS secret_readers_user ON secret_readers(user_id);
CREATE TABLE IF NOT EXISTS channel_messages(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  from_user TEXT NOT NULL,
  client_msg_id TEXT,
  kind TEXT NOT NULL DEFAULT 'message',
  text TEXT NOT NULL DEFAULT '',
  server_ts INTEGER NOT NULL,
  attachment TEXT,
  storage_key TEXT,
  attachment_key TEXT,
  thumb_storage_key TEXT,
  thumb_key TEXT,
  forwarded INTEGER NOT NULL DEFAULT 0,
  reply_to INTEGER,
  edited_at INTEGER,
  deleted_at INTEGER,
  deleted_by_moderator INTEGER NOT NULL DEFAULT 0,
  bot_id TEXT,
  read_all INTEGER NOT NULL DEFAULT 0,
  used_by TEXT,
  used_command TEXT,
  command_id TEXT);
CREATE INDEX IF NOT EXISTS channel_messages_channel ON channel_messages(channel_id, id);
CREATE UNIQUE INDEX IF NOT EXISTS channel_messages_client ON channel_messages(channel_id, from_user, client_msg_id);
CREATE INDEX IF NOT EXISTS channel_messages_storage ON channel_messages(storage_key);
CREATE TABLE IF NOT EXISTS channel_reactions(
  message_id INTEGER NOT NULL REFERENCES channel_messages(id) ON DELETE CASCADE,
  emoji TEXT NOT NULL,
  user_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(message_id, emoji, user_id));
CREATE TABLE IF NOT EXISTS read_positions(
  user_id TEXT NOT NULL,
  channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  last_read_message_id INTEGER NOT NULL,
  PRIMARY KEY(user_id, channel_id));
CREATE TABLE IF NOT EXISTS notification_levels(
  user_id TEXT NOT NULL,
  scope TEXT NOT NULL,
  target_id TEXT NOT NULL,
  level TEXT NOT NULL,
  PRIMARY KEY(user_id, scope, target_id));
CREATE TABLE IF NOT EXISTS bots(
  user_id TEXT PRIMARY KEY,
  maker_id TEXT NOT NULL,
  about TEXT,
  who_can_add TEXT NOT NULL DEFAULT 'anyone',
  ask_permissions INTEGER NOT NULL DEFAULT 0,
  ask_read_all INTEGER NOT NULL DEFAULT 0,
  ask_reason TEXT,
  verifier TEXT NOT NULL,
  key_made_at INTEGER NOT NULL,
  key_generation INTEGER NOT NULL DEFAULT 1,
  switched_off_at INTEGER,
  switch_off_reason TEXT,
  commands TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS bots_maker ON bots(maker_id);
CREATE TABLE IF NOT EXISTS retired_bot_usernames(
  username TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS maker_allowances(
  user_id TEXT PRIMARY KEY,
  bot_limit INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS command_uses(
  id TEXT PRIMARY KEY,
  client_cmd_id TEXT NOT NULL,
  channel_id TEXT NOT NULL,
  bot_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  device_id INTEGER NOT NULL,
  command TEXT NOT NULL,
  state TEXT NOT NULL,
  deadline INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
)SQL");
}

}  // namespace kavru::devservice
