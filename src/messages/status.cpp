/*
 * Probes access by opening the database and dropping it at once; any failure but "denied" still
 * reports access as on, with the error's text as the note.
 */
#include <exception>

#include "cli/error.h"
#include "messages/chatdb.h"
#include "messages/commands.h"

namespace tembro {

Json messagesStatus(Context& ctx) {
  try {
    messages::ChatDB db(ctx.platform.files());
    return Json{{"fullDiskAccess", true}};
  } catch (const HelperError& e) {
    if (e.code == "denied") return Json{{"fullDiskAccess", false}};
    return Json{{"fullDiskAccess", true}, {"note", e.message}};
  } catch (const std::exception& e) {
    return Json{{"fullDiskAccess", true}, {"note", e.what()}};
  }
}

}  // namespace tembro
