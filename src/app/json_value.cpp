// JSON text to JsonValue through nlohmann's SAX parser, so that duplicate keys
// survive and integers stay apart from numbers with a fraction or exponent.
// The parser is iterative; the builder keeps an explicit stack and refuses
// nesting past max_json_nesting. Tested by src/app/tests/invoke_handler_test.cpp.
#include "app/json_value.hpp"

#include <nlohmann/json.hpp>

namespace valdrin::app {
namespace {

using nlohmann::json;

class DomBuilder {
 public:
  bool null() { return place(JsonValue{nullptr}); }
  bool boolean(bool b) { return place(JsonValue{b}); }
  bool number_integer(json::number_integer_t n) { return place(JsonValue{std::int64_t{n}}); }
  bool number_unsigned(json::number_unsigned_t n) { return place(JsonValue{std::uint64_t{n}}); }
  bool number_float(json::number_float_t x, const json::string_t& text) {
    return place(JsonValue{JsonFloat{x, text}});
  }
  // The lexer clears its buffer before the next token, so the text can move.
  bool string(json::string_t& s) { return place(JsonValue{std::move(s)}); }
  bool binary(json::binary_t&) { return false; }  // JSON text holds no binary values

  bool start_object(std::size_t) { return open(JsonValue{JsonObject{}}); }
  bool key(json::string_t& k) {
    std::get<JsonObject>(stack_.back()->v).push_back(JsonMember{std::move(k), JsonValue{}});
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonValue{JsonArray{}}); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = clean_message(ex.what());
    return false;
  }

  JsonValue& root() { return root_; }
  std::string& error() { return error_; }

 private:
  // The library's text without its exception tag and without the echo of the
  // last token, which may be long and need not be valid UTF-8.
  static std::string clean_message(std::string_view what) {
    if (what.starts_with('[')) {
      if (auto close = what.find("] "); close != std::string_view::npos) {
        what.remove_prefix(close + 2);
      }
    }
    if (auto echo = what.find("; last read:"); echo != std::string_view::npos) {
      what = what.substr(0, echo);
    }
    return std::string(what);
  }

  JsonValue* place_slot(JsonValue value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JsonValue& top = *stack_.back();
    if (auto* array = std::get_if<JsonArray>(&top.v)) {
      array->push_back(std::move(value));
      return &array->back();
    }
    auto& member = std::get<JsonObject>(top.v).back();
    member.value = std::move(value);
    return &member.value;
  }
  bool place(JsonValue value) {
    place_slot(std::move(value));
    return true;
  }
  bool open(JsonValue container) {
    if (stack_.size() >= max_json_nesting) {
      error_ = "nesting deeper than " + std::to_string(max_json_nesting) + " levels";
      return false;
    }
    // Pointers into a parent stay valid: its vector grows only after this
    // child has been closed.
    stack_.push_back(place_slot(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  JsonValue root_;
  std::vector<JsonValue*> stack_;
  std::string error_;
};

}  // namespace

std::expected<JsonValue, std::string> parse_json(std::string_view text) {
  DomBuilder builder;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(ex.what()));
  }
  if (!ok) {
    if (builder.error().empty()) builder.error() = "the arguments are not valid JSON";
    return std::unexpected(std::move(builder.error()));
  }
  return std::move(builder.root());
}

std::string describe_json(const JsonValue& value) {
  struct Describe {
    std::string operator()(std::nullptr_t) const { return "null"; }
    std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(std::int64_t n) const { return "integer `" + std::to_string(n) + "`"; }
    std::string operator()(std::uint64_t n) const { return "integer `" + std::to_string(n) + "`"; }
    std::string operator()(const JsonFloat& x) const { return "floating point `" + x.text + "`"; }
    std::string operator()(const std::string& s) const { return "string \"" + s + "\""; }
    std::string operator()(const JsonArray&) const { return "sequence"; }
    std::string operator()(const JsonObject&) const { return "map"; }
  };
  return std::visit(Describe{}, value.v);
}

JsonValue* find_member(JsonObject& object, std::string_view key) {
  for (auto it = object.rbegin(); it != object.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

}  // namespace valdrin::app
