// messages-history and messages-search.
#include <algorithm>
#include <unordered_map>

#include "cli/args.h"
#include "cli/error.h"
#include "messages/body.h"
#include "messages/chats.h"
#include "messages/commands.h"
#include "text/fold.h"
#include "text/text.h"

namespace tembro {
namespace messages {
namespace {

// Newest first, so that LIMIT keeps the latest messages; messagesHistory then turns them round.
const std::string kHistory =
    "SELECT m.date, m.is_from_me, IFNULL(h.id, ''), m.text, m.attributedBody, m.cache_has_attachments FROM message m\n"
    "JOIN chat_message_join cmj ON cmj.message_id = m.ROWID LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
    "WHERE cmj.chat_id = ? AND " +
    std::string(kAssociatedFilter) + " ORDER BY m.date DESC LIMIT ?";
// An archived body cannot be searched in SQL, so each row with an empty text and a body passes and
// is tested after decoding. The LIMIT thus bounds candidate rows, not matches. A message joined to
// two chats comes up once for each.
const std::string kSearch =
    "SELECT m.date, m.is_from_me, IFNULL(h.id, ''), m.text, m.attributedBody, cmj.chat_id FROM message m\n"
    "JOIN chat_message_join cmj ON cmj.message_id = m.ROWID LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
    "WHERE m.date > ? AND " +
    std::string(kAssociatedFilter) +
    "\n  AND (m.text LIKE ? ESCAPE '\\' OR (IFNULL(m.text, '') = '' AND m.attributedBody IS NOT NULL))\n"
    "ORDER BY m.date DESC LIMIT 50000";

// With max 100, a limit of 0 gives 1 and 250 gives 100; the fallback is used as it stands,
// unclamped.
std::int64_t limitArgument(const Json& args, std::int64_t max, std::int64_t fallback) {
  auto v = wholeNumber(args, "limit");
  return v ? truncClamp<std::int64_t>(*v, 1, max) : fallback;
}

// The query as a LIKE pattern that matches it literally anywhere: "\" escapes
// itself, "%" and "_".
std::string likePattern(std::string_view query) {
  // The query 50%_a becomes %50\%\_a%. The backslash must stay the character named by ESCAPE in
  // kSearch. Going byte by byte is sound in UTF-8, where these three ASCII characters never occur
  // inside a longer sequence.
  std::string pattern = "%";
  for (char c : query) {
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

}  // namespace
}  // namespace messages

using namespace messages;

Json messagesHistory(Context& ctx) {
  auto chatArg = identifier(ctx.args, "chat");
  if (!chatArg) throw HelperError{"invalid", "chat is required"};
  const std::int64_t chatId = *chatArg;
  ChatDB db(ctx.platform.files());
  Names names(ctx.platform.contacts());
  auto info = chatInfo(db, names, chatId);
  if (!info) throw HelperError{"not_found", std::string(kNoConversationMessage)};
  const std::int64_t limit = limitArgument(ctx.args, 100, 30);

  auto list = db.query(kHistory, {chatId, limit}, [&](sqlite3_stmt* s) -> std::optional<Json> {
    Json message = Json::object();
    message["date"] = unixMillis(sqlite3_column_int64(s, 0));
    const bool fromMe = sqlite3_column_int(s, 1) != 0;
    message["fromMe"] = fromMe;
    message["text"] = bodyText(s, 3, 4);
    if (!fromMe) message["from"] = names.label(columnText(s, 2));
    if (sqlite3_column_int(s, 5) != 0) message["attachment"] = true;
    return message;
  });
  // The rows came newest first; the result lists them oldest first.
  std::reverse(list.begin(), list.end());

  Json result = std::move(*info);
  result.erase("guid");
  result["messages"] = Json(std::move(list));
  return result;
}

Json messagesSearch(Context& ctx) {
  auto query = str(ctx.args, "query");
  if (!query || query->empty()) throw HelperError{"invalid", "query is required"};
  auto since = num(ctx.args, "since");
  if (!since) throw HelperError{"invalid", "since is required"};
  const std::int64_t limit = limitArgument(ctx.args, 50, 20);
  ChatDB db(ctx.platform.files());
  Names names(ctx.platform.contacts());

  // SQLite's LIKE folds ASCII case only, so it can only narrow the rows;
  // the folded test below decides.
  text::FoldedMatcher matcher(*query);
  // A match in a capped text lies in the part kept, and so in the whole
  // text, unless it takes in the "…" added: only then can a text that does
  // not contain the query contain it once cut. Most texts hold no match,
  // and those are not cut at all.
  const bool cutFirst = text::containsFolded(*query, "\xE2\x80\xA6");
  // One reader serves the whole scan so that its buffers are reused; a view it returns must not
  // outlive the row.
  BodyReader reader;
  std::int64_t scanned = 0;
  Json list = Json::array();
  // `since` is Unix milliseconds: 978307201000 binds as 1000000000, one second after the database
  // epoch in nanoseconds, and the comparison is strict.
  db.each(kSearch, {dbNanos(*since), likePattern(*query)}, [&](sqlite3_stmt* s) {
    ++scanned;
    auto [body, validated, overCap] = reader.readForScan(s, 3, 4);
    // capped() needs valid text, hence the check first. Resetting both flags marks the body as
    // final, so that it is neither validated nor cut again below.
    if (overCap && cutFirst && text::isValidUtf8(body)) {
      body = reader.capped(body);
      validated = true;
      overCap = false;
    }
    // For unchecked text the search and the UTF-8 check are one call, which gives no value when
    // the text is invalid.
    std::optional<bool> found = validated ? matcher.foundIn(body) : matcher.foundInIfValid(body);
    if (!found) {
      body = {};  // a body that is not UTF-8 reads as the empty text
      found = matcher.foundIn(body);
    } else if (*found && overCap) {
      // The match may lie past the cut, say at character 4500 of a text kept to 4000, so the
      // shortened text is tested again and the message dropped if the query is gone.
      body = reader.capped(body);
      found = matcher.foundIn(body);
    }
    if (!*found) return true;
    Json message = Json::object();
    message["date"] = unixMillis(sqlite3_column_int64(s, 0));
    const bool fromMe = sqlite3_column_int(s, 1) != 0;
    message["fromMe"] = fromMe;
    // Copied, because `body` views memory that the next row reuses.
    message["text"] = std::string(body);
    message["chat"] = sqlite3_column_int64(s, 5);
    if (!fromMe) message["from"] = names.label(columnText(s, 2));
    list.push_back(std::move(message));
    // With a limit of 20, the twentieth match returns false and ends the scan, so `scanned` counts
    // the rows read up to then.
    return static_cast<std::int64_t>(list.size()) < limit;
  });

  // Names are resolved after the scan, once per chat however many matches it has.
  std::unordered_map<std::int64_t, std::optional<std::string>> chatNames;
  for (Json& message : list) {
    const std::int64_t chatId = message["chat"].get<std::int64_t>();
    auto it = chatNames.find(chatId);
    if (it == chatNames.end()) {
      std::optional<std::string> name;
      if (auto info = chatInfo(db, names, chatId)) {
        name = (*info)["displayName"].get<std::string>();
        // An unnamed group is called by its participants, as in "Ann, Ben", with the handle
        // standing in where no name was found.
        if (name->empty()) {
          bool first = true;
          for (const Json& p : (*info)["participants"]) {
            if (!first) *name += ", ";
            first = false;
            *name += p.contains("name") ? p["name"].get<std::string>() : p["handle"].get<std::string>();
          }
        }
      }
      // A chat that was not found is stored as nullopt, so it is not queried again, and reads as
      // "" below.
      it = chatNames.emplace(chatId, std::move(name)).first;
    }
    message["chatName"] = it->second.value_or("");
  }

  Json result = Json::object();
  result["messages"] = std::move(list);
  result["scanned"] = scanned;
  return result;
}

}  // namespace tembro
