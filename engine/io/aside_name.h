// Where a damaged file is moved or copied to, so that nothing the player had is lost.
#pragma once

#include <string>

namespace pw {

// `path` + `tag` + "-<unix time>", then "-2", "-3"... after that while the name is taken (a
// dangling link counts as taken); "" when a thousand of them are.
std::string FreeAsideName(const std::string& path, const std::string& tag);

}  // namespace pw
