// Text that came from outside (a page's frame, a request's header, a file's content) made safe to print
// on a terminal: control characters become visible escapes, so nothing a client sends can move the
// cursor, recolour the terminal or fake a line of its own. Terminals read C1 controls (U+0080-U+009F, e.g.
// U+009B CSI) and, some of them, stray bytes such as 0x9b the same way, so those are escaped too.
#pragma once

#include <string>
#include <string_view>

namespace orv::host {

// Bytes 0x00-0x1f and 0x7f as \xHH (line feeds too unless keep_line_feeds), C1 control characters as
// \u00HH, and every byte that is not part of well-formed UTF-8 as \xHH; other text, including non-ASCII
// characters such as é, unchanged.
std::string printable(std::string_view text, bool keep_line_feeds = false);

}  // namespace orv::host
