#pragma once
#include <cstdint>
#include <optional>

#include "cli/json.h"
#include "messages/chatdb.h"
#include "messages/names.h"

namespace tembro::messages {

inline constexpr std::string_view kNoConversationMessage =
    "There's no conversation with that id. List them with local_messages_list.";

// The conversation {"id", "guid", "displayName", "identifier", "service",
// "participants"}, participants in handle order; nullopt when no
// conversation has the id.
std::optional<Json> chatInfo(ChatDB& db, Names& names, std::int64_t id);

}  // namespace tembro::messages
