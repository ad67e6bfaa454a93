#include "frame/library_path.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>

#include "common/program_path.h"

namespace hwscope {

std::string LibraryDirectory() {
  Dl_info info{};
  link_map* map = nullptr;
  // The main program's link map has an empty name: its folder is the program's.
  if (dladdr1(reinterpret_cast<void*>(&LibraryDirectory), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0')
    return common::ProgramDirectory();
  char resolved[PATH_MAX];
  if (realpath(map->l_name, resolved) == nullptr) return common::ProgramDirectory();
  const std::string path(resolved);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return common::ProgramDirectory();
  return path.substr(0, slash);
}

}  // namespace hwscope
