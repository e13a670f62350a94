// temporary_names.h: the names of outputs' temporary files, which say the process that made
// them, and the tidying of those that ended processes left. For output/'s own files.
#pragma once

#include <string>

namespace fcdb::outputs {

// The folder path lies in ("." for a bare name).
std::string folderOf(const std::string &path);
// Removes the temporary files that ended processes left in folder, once per folder and process.
// Nothing here may throw: it is tidying, and the output goes ahead whatever it finds.
void removeDeadTemporaries(const std::string &folder) noexcept;
// The name of a temporary file beside the target, its last six characters to be filled in (by
// fillUniqueSuffix), shortened to stay within the 255 bytes a name may have.
std::string temporaryPattern(const std::string &target);
// Six letters and digits for a temporary name: different at each call in this process.
void fillUniqueSuffix(char *six);

} // namespace fcdb::outputs
