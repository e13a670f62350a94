// output_names.h: whether two output names given on one command line end in the same file, so
// that a command writing several outputs can refuse them before it writes any.
#pragma once

#include <string>

namespace fcdb {

// True when a and b would write to the same file: the same path however spelled ("x", "./x",
// "dir/../x", a symlink to it, even one whose target does not exist yet), an existing file
// reached by two names (hard links), or standard output ("-" or "") twice or beside the file it
// is redirected to.
bool sameOutputTarget(const std::string &a, const std::string &b);

} // namespace fcdb
