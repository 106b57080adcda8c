#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "cli/context.h"
#include "cli/json.h"
#include "platform/large_buffer.h"

namespace tembro {

// A command: returns its result map or throws HelperError.
using Handler = Json (*)(Context&);

// The handler of a command word (compared exactly), or nullptr.
Handler findCommand(std::string_view word);

// One whole run short of writing: start-up, dispatch, and the mapping of
// errors to failures. Returns the map to write as the envelope. `pty` does
// not come back from here once its relay has started.
Json run(Platform& platform, std::vector<std::string> argv);

// The same run as the envelope's bytes (without the line feed).
// Byte for byte envelopeBytes(run(...)); commands with
// large answers compose their text without building the map.
LargeString runToEnvelope(Platform& platform, std::vector<std::string> argv);

// The same run, its envelope written to standard output (writeEnvelopeBytes)
// straight from where it was composed: what the front end does.
void runAndWriteEnvelope(Platform& platform, std::vector<std::string> argv);

}  // namespace tembro
