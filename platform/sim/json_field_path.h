// Where in a JSON text the parser gave up, named the way the machine file's
// error lines name fields: "drives[0].sectors", "top level" for the text
// itself.
#pragma once

#include <string>

namespace platform::sim {

// The field whose value stopped the parser (a number no double holds, such
// as 1e400, or a syntax error); "top level" when no field was open.
std::string JsonErrorField(const std::string& text);

}  // namespace platform::sim
