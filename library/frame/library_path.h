// Where the library's own data files are: beside libhwscope.so itself, so
// that any program that loads it, from any folder, finds them.
#pragma once

#include <string>

namespace hwscope {

// Folder of the object this code is linked into, without the trailing '/':
// libhwscope.so's for every caller of the shared library (a program that
// links the library's code in itself gets its own folder). Empty when
// neither can be found.
std::string LibraryDirectory();

}  // namespace hwscope
