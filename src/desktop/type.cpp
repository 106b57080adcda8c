/*
 * Types a text grapheme by grapheme, sending line breaks and tabs as key presses and the rest as
 * characters.
 */
#include "cli/args.h"
#include "cli/error.h"
#include "desktop/commands.h"
#include "desktop/input.h"
#include "text/text.h"

namespace tembro::desktop {
namespace {
constexpr int kReturnKey = 36;
constexpr int kTabKey = 48;
}  // namespace

Json type(Context& ctx) {
  auto text = str(ctx.args, "text");
  if (!text) throw HelperError{"invalid", "text is required"};
  InputSession session(ctx);
  const std::vector<std::string> graphemes = text::graphemes(*text);
  // A CR LF pair counts as one Return; a lone CR is typed as a character.
  auto isKey = [](const std::string& g) { return g == "\n" || g == "\r\n" || g == "\t"; };
  std::vector<std::u16string> characters;
  for (const std::string& g : graphemes) {
    if (!isKey(g)) characters.push_back(text::toUtf16(g));
  }
  // Announces the characters once, before the first event, and inside the session so that
  // finishInput() still follows if typing is cut short.
  if (!characters.empty()) ctx.platform.desktop().willType(characters);
  for (const std::string& g : graphemes) {
    if (g == "\n" || g == "\r\n") pressKey(ctx, kReturnKey, 0);
    else if (g == "\t") pressKey(ctx, kTabKey, 0);
    else typeGrapheme(ctx, g);
  }
  return Json::object();
}

}  // namespace tembro::desktop
