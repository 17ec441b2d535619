// Text that came from outside (a page's frame, a request's header) made safe to print on a terminal:
// control characters become visible escapes, so nothing a client sends can move the cursor, recolour
// the terminal or fake a line of its own.
#pragma once

#include <string>
#include <string_view>

namespace orv::host {

// Bytes 0x00-0x1f and 0x7f as \xHH (line feeds too unless keep_line_feeds); everything else unchanged.
std::string printable(std::string_view text, bool keep_line_feeds = false);

}  // namespace orv::host
