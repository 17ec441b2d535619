// Creating a file only where none exists yet, so that nothing is ever replaced by accident.
#pragma once

#include <string>

namespace orv::host {

// Creates the empty file named by UTF-8 text; 0 when it was created, otherwise the errno value
// (EEXIST when something of that name exists).
int create_new_file(const std::string& path);

}  // namespace orv::host
