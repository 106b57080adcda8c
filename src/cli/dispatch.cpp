#include "cli/dispatch.h"

#include <array>
#include <exception>
#include <utility>

#include "calendar/commands.h"
#include "cli/args.h"
#include "cli/envelope.h"
#include "cli/error.h"
#include "contacts/search.h"
#include "desktop/commands.h"
#include "messages/commands.h"
#include "permissions/permissions.h"
#include "terminal/pty.h"

namespace tembro {
namespace {

Json permStatus(Context& ctx) {
  Json result = permissionStatus(ctx);
  Json messages = messagesStatus(ctx);
  auto fda = messages.find("fullDiskAccess");
  bool granted = fda != messages.end() && fda->is_boolean() && fda->get<bool>();
  result["fullDiskAccess"] = granted ? "granted" : "denied";
  return result;
}

Json permRequest(Context& ctx) { return requestPermission(ctx, str(ctx.args, "kind").value_or("")); }

Json pty(Context& ctx) {
  runPTY(ctx);
}

constexpr std::array<std::pair<std::string_view, Handler>, 22> kCommands = {{
    {"info", desktop::info},
    {"apps", desktop::apps},
    {"hit", desktop::hit},
    {"activate", desktop::activate},
    {"resolve", desktop::resolve},
    {"open", desktop::open},
    {"click", desktop::click},
    {"scroll", desktop::scroll},
    {"type", desktop::type},
    {"key", desktop::key},
    {"perm-status", permStatus},
    {"perm-request", permRequest},
    {"calendar-list", calendarList},
    {"calendar-create", calendarCreate},
    {"reminders-list", remindersList},
    {"reminders-create", remindersCreate},
    {"contacts-search", contactsSearch},
    {"messages-chats", messagesChats},
    {"messages-history", messagesHistory},
    {"messages-search", messagesSearch},
    {"messages-target", messagesTarget},
    {"pty", pty},
}};

// Commands whose answer can be large compose the envelope's text directly
// (contacts-search: one card of 20,000 numbers answers 1 MB); the map form
// above serves the callers in process.
using TextHandler = LargeString (*)(Context&);
constexpr std::array<std::pair<std::string_view, TextHandler>, 1> kTextForms = {{
    {"contacts-search", contactsSearchText},
}};

TextHandler findTextForm(std::string_view word) {
  for (const auto& [name, handler] : kTextForms) {
    if (name == word) return handler;
  }
  return nullptr;
}

// The strict reader: RFC 8259 only (no comments, no trailing commas), UTF-8
// checked inside strings, and nothing but an object at the top level.
bool parseArguments(const std::string& text, Json& out) {
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (!parsed.is_object()) return false;  // also the discarded value of a parse error
  out = std::move(parsed);
  return true;
}

}  // namespace

Handler findCommand(std::string_view word) {
  for (const auto& [name, handler] : kCommands) {
    if (name == word) return handler;
  }
  return nullptr;
}

namespace {

// One run: start-up, dispatch, and the mapping of errors to failures. With
// `text`, a command that has a text form leaves its envelope there instead
// of returning a map; it is written only on success, so a failure thrown
// on the way still comes back as a map.
Json runCommand(Platform& platform, std::vector<std::string> argv, LargeString* text) {
  try {
    Context ctx{platform, std::move(argv)};
    if (ctx.argv.size() < 2) return failure("invalid", "usage: tembro-helper <command> [json]");
    if (ctx.argv.size() >= 3 && !parseArguments(ctx.argv[2], ctx.args)) {
      return failure("invalid", "arguments must be a JSON object");
    }
    ctx.source = platform.desktop().createEventSource();
    const std::string& word = ctx.argv[1];
    Handler handler = findCommand(word);
    if (handler == nullptr) return failure("invalid", "unknown command " + word);
    if (text != nullptr) {
      if (TextHandler textForm = findTextForm(word)) {
        *text = textForm(ctx);
        return Json::object();
      }
    }
    return handler(ctx);
  } catch (const HelperError& e) {
    return failure(e.code, e.message);
  } catch (const std::exception& e) {
    return failure("internal", e.what());
  } catch (...) {
    return failure("internal", "An unexpected error occurred.");
  }
}

// Hands the envelope's bytes to `sink` where they were made, so that a
// large answer is not copied again on its way out.
template <typename Sink>
void runInto(Platform& platform, std::vector<std::string> argv, Sink&& sink) {
  LargeString text;
  Json map = runCommand(platform, std::move(argv), &text);
  if (!text.empty()) {
    sink(std::string_view(text));
  } else {
    sink(std::string_view(envelopeBytes(std::move(map))));
  }
}

}  // namespace

Json run(Platform& platform, std::vector<std::string> argv) { return runCommand(platform, std::move(argv), nullptr); }

LargeString runToEnvelope(Platform& platform, std::vector<std::string> argv) {
  LargeString out;
  runInto(platform, std::move(argv), [&](std::string_view bytes) { out.assign(bytes.data(), bytes.size()); });
  return out;
}

void runAndWriteEnvelope(Platform& platform, std::vector<std::string> argv) {
  runInto(platform, std::move(argv), [](std::string_view bytes) { writeEnvelopeBytes(bytes); });
}

}  // namespace tembro
