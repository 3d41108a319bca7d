// Where the loader looks for the controller library, for the message that
// tells the user it was not found.
#pragma once

#include <QStringList>
#include <string>

namespace mervix {

// The places dlopen() searched for library, in its order: a name with a
// slash is only that path; a bare name goes through LD_LIBRARY_PATH, the
// program's run path (its ../lib), the loader's cache and the system
// library folders. Each entry is a path ending in the file name, except the
// cache, named by its file.
QStringList librarySearchPlaces(const std::string& library);

}  // namespace mervix
