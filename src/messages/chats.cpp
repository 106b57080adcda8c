// messages-chats and messages-target.
#include "messages/chats.h"

#include "cli/args.h"
#include "cli/error.h"
#include "messages/body.h"
#include "messages/commands.h"
#include "text/text.h"

namespace tembro {
namespace messages {
namespace {

constexpr std::size_t kPreviewCharacters = 200;

// ROWID is unique, so this gives one row or none, and chatInfo reads an empty result as an unknown
// id.
const std::string kChatRow =
    "SELECT ROWID, guid, IFNULL(display_name, ''), chat_identifier, IFNULL(service_name, '') FROM chat WHERE ROWID = ?";
const std::string kParticipants =
    "SELECT h.id FROM chat_handle_join chj JOIN handle h ON h.ROWID = chj.handle_id WHERE chj.chat_id = ? ORDER BY "
    "h.id";
// The inner joins leave out conversations with no messages. Reactions count towards last_date
// here, while kLastMessage skips them, so a chat's date can be later than that of the message
// previewed.
const std::string kRecentChats =
    "SELECT c.ROWID, MAX(m.date) AS last_date\n"
    "FROM chat c JOIN chat_message_join cmj ON cmj.chat_id = c.ROWID JOIN message m ON m.ROWID = cmj.message_id\n"
    "GROUP BY c.ROWID ORDER BY last_date DESC LIMIT ?";
// The left join keeps a message that has no handle row; its sender then reads as "".
const std::string kLastMessage =
    "SELECT m.text, m.attributedBody, m.is_from_me, IFNULL(h.id, '') FROM message m\n"
    "JOIN chat_message_join cmj ON cmj.message_id = m.ROWID LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
    "WHERE cmj.chat_id = ? AND " +
    std::string(kAssociatedFilter) + " ORDER BY m.date DESC LIMIT 1";
const std::string kUnreadCount =
    "SELECT COUNT(*) FROM message m JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
    "WHERE cmj.chat_id = ? AND m.is_from_me = 0 AND m.is_read = 0 AND " +
    std::string(kAssociatedFilter);

}  // namespace

// The chat row is read first and participants only once it is known to exist. Each handle goes
// through names.label, so a participant carries a "name" only when the address book gives one.
std::optional<Json> chatInfo(ChatDB& db, Names& names, std::int64_t id) {
  auto rows = db.query(kChatRow, {id}, [](sqlite3_stmt* s) -> std::optional<Json> {
    Json chat = Json::object();
    chat["id"] = sqlite3_column_int64(s, 0);
    chat["guid"] = columnText(s, 1);
    chat["displayName"] = columnText(s, 2);
    chat["identifier"] = columnText(s, 3);
    chat["service"] = columnText(s, 4);
    return chat;
  });
  if (rows.empty()) return std::nullopt;
  Json chat = std::move(rows.front());
  auto handles = db.query(kParticipants, {id}, [](sqlite3_stmt* s) { return std::optional(columnText(s, 0)); });
  Json participants = Json::array();
  for (const auto& handle : handles) participants.push_back(names.label(handle));
  chat["participants"] = std::move(participants);
  return chat;
}

}  // namespace messages

using namespace messages;

Json messagesChats(Context& ctx) {
  ChatDB db(ctx.platform.files());
  Names names(ctx.platform.contacts());
  auto limitArg = wholeNumber(ctx.args, "limit");
  // A limit of 0 becomes 1, 200 becomes 50, and a missing one 20.
  std::int64_t limit = limitArg ? truncClamp<std::int64_t>(*limitArg, 1, 50) : 20;

  struct Recent {
    std::int64_t id, lastDate;
  };
  // The grouped query is read to its end before the per-chat statements start; they all draw on
  // the one time budget of `db`.
  auto recent = db.query(kRecentChats, {limit}, [](sqlite3_stmt* s) {
    return std::optional(Recent{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1)});
  });
  Json chats = Json::array();
  for (const Recent& r : recent) {
    auto info = chatInfo(db, names, r.id);
    // Each statement reads on its own, so a chat can vanish after the list was made; it is skipped
    // rather than failing the command.
    if (!info) continue;
    Json chat = std::move(*info);
    chat.erase("guid");
    chat["lastDate"] = unixMillis(r.lastDate);
    // A chat that holds nothing but reactions gives no row, and then "last" is left out instead of
    // being set to an empty object.
    auto last = db.query(kLastMessage, {r.id}, [](sqlite3_stmt* s) -> std::optional<Json> {
      Json preview = Json::object();
      preview["text"] = text::graphemePrefix(bodyText(s, 0, 1), kPreviewCharacters);
      preview["fromMe"] = sqlite3_column_int(s, 2) != 0;
      preview["from"] = columnText(s, 3);
      return preview;
    });
    if (!last.empty()) chat["last"] = std::move(last.front());
    auto unread = db.query(kUnreadCount, {r.id}, [](sqlite3_stmt* s) { return std::optional(sqlite3_column_int64(s, 0)); });
    chat["unread"] = unread.empty() ? 0 : unread.front();
    chats.push_back(std::move(chat));
  }
  Json result = Json::object();
  result["chats"] = std::move(chats);
  return result;
}

// "chat" wins when both arguments are given. The database is opened only for "chat", so a plain
// "to" needs no access to the message history.
Json messagesTarget(Context& ctx) {
  Names names(ctx.platform.contacts());
  if (auto chat = identifier(ctx.args, "chat")) {
    ChatDB db(ctx.platform.files());
    auto info = chatInfo(db, names, *chat);
    if (!info) throw HelperError{"not_found", std::string(kNoConversationMessage)};
    return std::move(*info);
  }
  auto to = str(ctx.args, "to");
  if (!to || to->empty()) throw HelperError{"invalid", "chat or to is required"};
  Json result = Json::object();
  result["participants"] = Json::array({names.label(*to)});
  return result;
}

}  // namespace tembro
