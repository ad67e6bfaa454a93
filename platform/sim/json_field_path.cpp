/*
 * Replays the JSON text through nlohmann::json's SAX interface to learn which field the parser was
 * reading when it stopped. FieldTracker keeps a stack with one level per open object or list,
 * holding the last key read or the number of elements begun. When parse_error fires, that stack
 * becomes a dotted path with bracketed indexes, and JsonErrorField returns it.
 */
#include "sim/json_field_path.h"

#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::sim {
namespace {

using nlohmann::json;

// Follows the parse and keeps the open objects and lists; on the error the
// innermost open field is the one whose value was being read.
class FieldTracker : public nlohmann::json_sax<json> {
 public:
  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool key(string_t& name) override {
    if (!open_.empty()) open_.back().key = name;
    return true;
  }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  // Returning false ends the parse. The path is built here, before any Close could pop the level
  // that failed.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    field_ = Path();
    return false;
  }

  const std::string& Field() const { return field_; }

 private:
  struct Level {
    bool list = false;
    std::size_t started = 0;  // list elements begun so far
    std::string key;          // object member being read
  };

  bool Value() {
    // A value inside a list starts one more element. Inside an object nothing changes, because the
    // key read just before it already names the field.
    if (!open_.empty() && open_.back().list) ++open_.back().started;
    return true;
  }
  // The nested container is itself an element of its parent, so it is counted there before its own
  // level is pushed.
  bool Open(bool list) {
    Value();
    open_.push_back(Level{list, 0, {}});
    return true;
  }
  bool Close() {
    if (!open_.empty()) open_.pop_back();
    return true;
  }

  std::string Path() const {
    std::string path;
    for (std::size_t i = 0; i < open_.size(); ++i) {
      const Level& level = open_[i];
      if (level.list) {
        // The innermost list has not begun the element that failed.
        const bool innermost = i + 1 == open_.size();
        // Outer lists already counted the element holding the open child, hence the minus one. For
        // {"drives":[{"sectors":1e400}]} the list has started 1, giving drives[0].sectors. For
        // [1,2,1e400] the innermost list has started 2, giving top level[2].
        const std::size_t index = innermost ? level.started : level.started - 1;
        path = (path.empty() ? std::string("top level") : path) + "[" + std::to_string(index) + "]";
      } else if (!level.key.empty() || i + 1 < open_.size()) {
        path = path.empty() ? level.key : path + "." + level.key;
      }
    }
    return path.empty() ? "top level" : path;
  }

  std::vector<Level> open_;
  std::string field_ = "top level";
};

}  // namespace

std::string JsonErrorField(const std::string& text) {
  FieldTracker tracker;
  // The result is ignored. If the text parses, no error is recorded and Field stays "top level".
  json::sax_parse(text, &tracker);
  return tracker.Field();
}

}  // namespace platform::sim
