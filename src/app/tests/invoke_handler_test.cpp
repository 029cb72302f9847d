// invoke_handler on the headless shell: a table of payloads and their exact
// answers over the dispatcher's edge cases, then the behaviours that need
// more than one answer (LastSettings, the update task, unknown names).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/invoke_handler.hpp"
#include "app/state.hpp"
#include "app/update/tests/support/local_https.hpp"
#include "shell/headless/app.hpp"
#include "shell/headless/invoke.hpp"
#include "shell/headless/services.hpp"
#include "shell/json_string.hpp"
#include "temp_dir.hpp"

namespace valdrin::shell::headless {
// Declared in the recorder type's own namespace so GoogleTest finds it by argument-dependent
// lookup and prints a mismatched answer as "ok <json>" or "failed <json>" rather than as raw
// bytes.
void PrintTo(const RecordedAnswer& a, std::ostream* os) {
  *os << (a.ok ? "ok " : "failed ") << a.json;
}
}  // namespace valdrin::shell::headless

namespace valdrin::app {
namespace {

using shell::headless::HeadlessApp;
using shell::headless::make_request;
using shell::headless::RecordedAnswer;

// Registers the same state as the app, so each command can resolve its settings, gate and
// services. The notifier is created but not kept, because these tests look only at answers and at
// the clipboard.
class InvokeHandlerTest : public ::testing::Test {
 protected:
  InvokeHandlerTest() {
    app_.managed_state().manage<LastSettings>();
    app_.managed_state().manage<CleanGate>();
    app_.managed_state().manage_shared<shell::Clipboard>(clipboard_);
    app_.managed_state().manage_shared<shell::Notifier>(
        std::make_shared<shell::headless::RecordingNotifier>());
  }

  // Runs one request; the answer it got by the time the handler returned.
  std::optional<RecordedAnswer> invoke(std::string command, shell::InvokePayload payload,
                                       bool* handled = nullptr) {
    // make_request pairs a request with a recorder that captures whatever the handler answers on
    // it.
    auto [request, recorder] = make_request(app_.handle(), std::move(command), std::move(payload));
    // True when the handler took the command name, even if it then answered with an error.
    const bool taken = invoke_handler(request);
    if (handled) *handled = taken;
    auto answer = recorder->answer();
    // A request may be answered at most once, whatever path the handler took.
    EXPECT_LE(recorder->answer_count(), 1);
    // Empty when the handler had not answered by the time it returned, as for unknown names.
    return answer;
  }
  std::optional<RecordedAnswer> invoke_json(std::string command, std::string payload) {
    return invoke(std::move(command), shell::JsonPayload{std::move(payload)});
  }

  HeadlessApp app_;
  std::shared_ptr<shell::headless::MemoryClipboard> clipboard_ =
      std::make_shared<shell::headless::MemoryClipboard>();
};

// A failure's expectation is its display text; on the wire it is one JSON string.
RecordedAnswer failure(std::string_view text) {
  // json_string quotes and escapes the display text, so expected and recorded failures compare as
  // the same wire bytes.
  return {false, shell::json_string(text)};
}
RecordedAnswer success(std::string json) {
  return {true, std::move(json)};
}

struct Row {
  const char* name;
  const char* command;
  std::string payload;
  RecordedAnswer answer;
};

// The full sanitize answer for "hello": nothing found, so the text is unchanged and the leak score
// is 100.
constexpr const char* no_findings = R"({"sanitized":"hello","findings":[],"leakScore":100})";
// Argument errors read "invalid args `<argument>` for command `<command>`: " followed by the
// reason. These prefixes and suffixes keep the rows to the part that varies.
const std::string sens = "invalid args `sensitivity` for command `sanitize_text`: ";
const std::string int_range = ", expected an integer from 0 to 255";
const std::string cp = "invalid args `customPatterns` for command `scan_text`: ";
// The scan answer when nothing is found.
const std::string scan_none = R"({"findings":[],"leakScore":100})";

// Arguments are read in a fixed order and the first failure answers, so later bad keys go
// unmentioned: sensitivity 256 is reported beside mode "Mask", and text 1 beside sensitivity 256.
// Sensitivity must be an integer from 0 to 255; 60.0, 1e2 and numbers past 64 bits all count as
// floating point. A mode is a lowercase name or a one-key object whose value is null. A custom
// pattern is an object, with optional flags and ignored extra keys, or an array of exactly four. A
// duplicate field is reported before type errors, and a pattern that does not compile is skipped.
const Row rows[] = {
    // sensitivity
    {"sensitivity 256 is reported, mode never read", "sanitize_text",
     R"({"text":"x","sensitivity":256,"mode":"Mask","customPatterns":[]})",
     failure(sens + "invalid value: integer `256`" + int_range)},
    {"sensitivity with a fraction", "sanitize_text",
     R"({"text":"x","sensitivity":60.0,"mode":"mask","customPatterns":[]})",
     failure(sens + "invalid type: floating point `60.0`" + int_range)},
    {"sensitivity with an exponent", "sanitize_text",
     R"({"text":"x","sensitivity":1e2,"mode":"mask","customPatterns":[]})",
     failure(sens + "invalid type: floating point `1e2`" + int_range)},
    {"negative sensitivity", "sanitize_text",
     R"({"text":"x","sensitivity":-1,"mode":"mask","customPatterns":[]})",
     failure(sens + "invalid value: integer `-1`" + int_range)},
    {"sensitivity as a string", "sanitize_text",
     R"({"text":"x","sensitivity":"60","mode":"mask","customPatterns":[]})",
     failure(sens + "invalid type: string \"60\"" + int_range)},
    {"sensitivity beyond 64 bits", "sanitize_text",
     R"({"text":"x","sensitivity":18446744073709551616,"mode":"mask","customPatterns":[]})",
     failure(sens + "invalid type: floating point `18446744073709551616`" + int_range)},
    {"sensitivity null", "sanitize_text",
     R"({"text":"x","sensitivity":null,"mode":"mask","customPatterns":[]})",
     failure(sens + "invalid type: null" + int_range)},
    {"sensitivity 255 runs the highest level", "sanitize_text",
     R"({"text":"abcdefghijklmnopqrstuvwx1234","sensitivity":255,"mode":"mask","customPatterns":[]})",
     success(
         R"({"sanitized":"[HIDDEN_SECRET_1]","findings":[{"type":"SECRET","start":0,"end":28}],"leakScore":70})")},
    {"sensitivity 0 at the bottom", "sanitize_text",
     R"({"text":"hello","sensitivity":0,"mode":"mask","customPatterns":[]})", success(no_findings)},

    // mode
    {"mode in the wrong case", "sanitize_text",
     R"({"text":"x","sensitivity":60,"mode":"Mask","customPatterns":[]})",
     failure("invalid args `mode` for command `sanitize_text`: unknown variant `Mask`, expected "
             "one of `mask`, `remove`, `tokenize`")},
    {"mode as a number", "sanitize_text",
     R"({"text":"x","sensitivity":60,"mode":0,"customPatterns":[]})",
     failure("invalid args `mode` for command `sanitize_text`: invalid type: integer `0`, "
             "expected enum RedactionMode")},
    {"mode as a one-key object", "sanitize_text",
     R"({"text":"a@b.co","sensitivity":60,"mode":{"tokenize":null},"customPatterns":[]})",
     success(
         R"({"sanitized":"[TOKEN_56c6c6]","findings":[{"type":"EMAIL","start":0,"end":6}],"leakScore":88})")},
    {"mode object with a value", "sanitize_text",
     R"({"text":"x","sensitivity":60,"mode":{"mask":1},"customPatterns":[]})",
     failure("invalid args `mode` for command `sanitize_text`: invalid type: integer `1`, "
             "expected unit variant")},
    {"mode object naming no mode", "sanitize_text",
     R"({"text":"x","sensitivity":60,"mode":{"hide":null},"customPatterns":[]})",
     failure("invalid args `mode` for command `sanitize_text`: unknown variant `hide`, expected "
             "one of `mask`, `remove`, `tokenize`")},
    {"mode object with two keys", "sanitize_text",
     R"({"text":"x","sensitivity":60,"mode":{"mask":null,"remove":null},"customPatterns":[]})",
     failure("invalid args `mode` for command `sanitize_text`: invalid value: map, expected map "
             "with a single key")},
    {"remove mode keeps the spaces around a finding", "sanitize_text",
     R"({"text":"x a@b.co y","sensitivity":60,"mode":"remove","customPatterns":[]})",
     success(
         R"({"sanitized":"x  y","findings":[{"type":"EMAIL","start":2,"end":8}],"leakScore":88})")},

    // reading order and the payload itself
    {"first bad argument in reading order", "sanitize_text", R"({"text":1,"sensitivity":256})",
     failure("invalid args `text` for command `sanitize_text`: invalid type: integer `1`, "
             "expected a string")},
    {"empty text", "sanitize_text",
     R"({"text":"","sensitivity":60,"mode":"mask","customPatterns":[]})",
     success(R"({"sanitized":"","findings":[],"leakScore":100})")},
    {"payload not an object", "sanitize_text", "[]",
     failure("invalid args `text` for command `sanitize_text`: the arguments are not a JSON "
             "object")},
    {"payload null", "scan_text", "null",
     failure("invalid args `text` for command `scan_text`: the arguments are not a JSON object")},
    {"payload not JSON", "scan_text", R"({"text":)",
     failure("invalid args `text` for command `scan_text`: invalid JSON: unexpected end of "
             "input, expected a value at line 1, column 9")},
    {"payload nested too deep", "scan_text", std::string(129, '['),
     failure("invalid args `text` for command `scan_text`: invalid JSON: nesting deeper "
             "than 128 levels at line 1, column 129")},
    {"repeated top-level key: the last counts", "scan_text",
     R"({"text":"a@b.co","text":"hello","sensitivity":50,"customPatterns":[]})",
     success(scan_none)},
    {"text with escapes and non-ASCII comes back unescaped", "sanitize_text",
     R"({"text":"h\u00e9\"\n\u2713","sensitivity":60,"mode":"mask","customPatterns":[]})",
     success("{\"sanitized\":\"h\xc3\xa9\\\"\\n\xe2\x9c\x93\",\"findings\":[],\"leakScore\":100}")},

    // scan_text
    {"scan_text ignores a mode key", "scan_text",
     R"({"text":"hello","sensitivity":60,"mode":"Mask","customPatterns":[]})", success(scan_none)},
    {"scan_text without customPatterns", "scan_text", R"({"text":"hello","sensitivity":60})",
     failure(cp + "missing required key `customPatterns`")},
    {"missing key is case-sensitive", "scan_text",
     R"({"Text":"hello","sensitivity":60,"customPatterns":[]})",
     failure("invalid args `text` for command `scan_text`: missing required key `text`")},
    {"scan_text with findings", "scan_text",
     R"({"text":"mail a@b.co","sensitivity":50,"customPatterns":[]})",
     success(R"({"findings":[{"type":"EMAIL","start":5,"end":11}],"leakScore":88})")},

    // customPatterns
    {"customPatterns as an object", "scan_text",
     R"({"text":"hello","sensitivity":60,"customPatterns":{}})",
     failure(cp + "invalid type: map, expected a sequence")},
    {"pattern without flags", "scan_text",
     R"({"text":"a zz","sensitivity":60,"customPatterns":[{"id":"1","label":"L","pattern":"ZZ"}]})",
     success(scan_none)},
    {"pattern with flags null", "scan_text",
     R"({"text":"a zz","sensitivity":60,"customPatterns":[{"id":"1","label":"L","pattern":"ZZ","flags":null}]})",
     success(scan_none)},
    {"pattern with flags i", "scan_text",
     R"({"text":"a zz","sensitivity":60,"customPatterns":[{"id":"1","label":"L","pattern":"ZZ","flags":"gi"}]})",
     success(
         R"({"findings":[{"type":"CUSTOM","start":2,"end":4,"customLabel":"L"}],"leakScore":65})")},
    {"pattern with flags 1", "scan_text",
     R"({"text":"x","sensitivity":60,"customPatterns":[{"id":"1","label":"L","pattern":"a","flags":1}]})",
     failure(cp + "invalid type: integer `1`, expected a string or null")},
    {"pattern with an extra key of any type", "scan_text",
     R"({"text":"a zz","sensitivity":60,"customPatterns":[{"createdAt":{"t":[1,2.5]},"id":"1","label":"L","pattern":"zz","Flags":3}]})",
     success(
         R"({"findings":[{"type":"CUSTOM","start":2,"end":4,"customLabel":"L"}],"leakScore":65})")},
    {"pattern without label", "scan_text",
     R"({"text":"x","sensitivity":60,"customPatterns":[{"id":"1","pattern":"a"}]})",
     failure(cp + "missing field `label`")},
    {"pattern without id and pattern names id", "scan_text",
     R"({"text":"x","sensitivity":60,"customPatterns":[{"label":"L"}]})",
     failure(cp + "missing field `id`")},
    {"pattern with a repeated field", "scan_text",
     R"({"text":"x","sensitivity":60,"customPatterns":[{"id":"1","label":"L","id":"2","pattern":"a"}]})",
     failure(cp + "duplicate field `id`")},
    {"repeated field wins over a later type error", "scan_text",
     R"({"text":"x","sensitivity":60,"customPatterns":[{"id":"1","id":5}]})",
     failure(cp + "duplicate field `id`")},
    {"pattern text of the wrong type", "scan_text",
     R"({"text":"x","sensitivity":60,"customPatterns":[{"id":"1","label":"L","pattern":true}]})",
     failure(cp + "invalid type: boolean `true`, expected a string")},
    {"pattern as a string", "scan_text", R"({"text":"x","sensitivity":60,"customPatterns":["zz"]})",
     failure(cp + "invalid type: string \"zz\", expected struct CustomPattern")},
    {"first bad pattern fails the list", "scan_text",
     R"({"text":"x","sensitivity":60,"customPatterns":[{"id":"1","label":"L","pattern":"a"},null]})",
     failure(cp + "invalid type: null, expected struct CustomPattern")},
    {"array form of three elements", "scan_text",
     R"({"text":"x","sensitivity":60,"customPatterns":[["1","L","a"]]})",
     failure(cp + "invalid length 3, expected struct CustomPattern with 4 elements")},
    {"array form of four ending in null", "scan_text",
     R"({"text":"a zz","sensitivity":60,"customPatterns":[["1","L","zz",null]]})",
     success(
         R"({"findings":[{"type":"CUSTOM","start":2,"end":4,"customLabel":"L"}],"leakScore":65})")},
    {"array form of five elements", "scan_text",
     R"({"text":"x","sensitivity":60,"customPatterns":[["1","L","a",null,"x"]]})",
     failure(cp + "invalid length 5, expected fewer elements in array")},
    {"array form with a bad element", "scan_text",
     R"({"text":"x","sensitivity":60,"customPatterns":[["1",2,"a",null]]})",
     failure(cp + "invalid type: integer `2`, expected a string")},
    {"empty array form", "scan_text", R"({"text":"x","sensitivity":60,"customPatterns":[[]]})",
     failure(cp + "invalid length 0, expected struct CustomPattern with 4 elements")},
    {"pattern that does not compile is skipped", "scan_text",
     R"({"text":"hello","sensitivity":60,"customPatterns":[["1","L","(",null]]})",
     success(scan_none)},

    // clean_clipboard reads its arguments, then the (empty) clipboard
    {"clean_file reads path first", "clean_file", R"({"sensitivity":60})",
     failure("invalid args `path` for command `clean_file`: missing required key `path`")},
    {"clean_clipboard fails as a clipboard error", "clean_clipboard",
     R"({"sensitivity":60,"mode":"mask","customPatterns":[]})",
     failure("clipboard error: The clipboard contents were not available in the requested "
             "format or the clipboard is empty.")},
    {"clean_clipboard reads sensitivity first", "clean_clipboard", R"({"mode":"x"})",
     failure("invalid args `sensitivity` for command `clean_clipboard`: missing required key "
             "`sensitivity`")},

    // remember_settings
    {"remember_settings answers null", "remember_settings",
     R"({"sensitivity":0,"mode":"tokenize"})", success("null")},
    {"remember_settings with a bad mode", "remember_settings", R"({"sensitivity":0,"mode":"x"})",
     failure("invalid args `mode` for command `remember_settings`: unknown variant `x`, expected "
             "one of `mask`, `remove`, `tokenize`")},
};

TEST_F(InvokeHandlerTest, PayloadsAndTheirAnswers) {
  for (const auto& row : rows) {
    bool handled = false;
    // Every row names a known command, so the handler must take it even when the arguments are
    // bad.
    auto answer = invoke(row.command, shell::JsonPayload{row.payload}, &handled);
    EXPECT_TRUE(handled) << row.name;
    EXPECT_EQ(answer, row.answer) << row.name << "\n  payload: " << row.payload
                                  << "\n  answer: " << (answer ? answer->json : "(none)");
    if (answer) {
      // The null callback and false make parse return a discarded value instead of throwing, so an
      // answer that is not JSON shows up as a test failure.
      const auto parsed = nlohmann::json::parse(answer->json, nullptr, false);
      EXPECT_FALSE(parsed.is_discarded()) << row.name;
      if (!answer->ok) {
        // A failure must be sent as one JSON string, the form built by failure().
        EXPECT_TRUE(parsed.is_string()) << row.name;
      }
    }
  }
}

// A quoted value in an error is cut to its first 100 characters with "..." added, so the answer
// stays short even for a 100 MB argument. Invalid UTF-8 is reported by its 1-based column in the
// whole payload and blamed on the argument read first, not on the one that holds the bad byte.
TEST_F(InvokeHandlerTest, HostilePayloadsGetShortAnswersThatNameTheirArgument) {
  // A value is quoted by its first 100 characters (not bytes), however long it is.
  const std::string long_mode(100 * 1000 * 1000, 'x');
  std::string wide;
  // 150 copies of the two-byte é make 300 bytes. The first 200 bytes are exactly 100 characters,
  // which is what a character-based cut keeps and a byte-based cut would not.
  for (int i = 0; i < 150; ++i) wide += "\xC3\xA9";
  const std::string hundred_wide = wide.substr(0, 200);
  // "1." followed by 500 zeros is 502 characters; it is quoted by its first 100 and reported as
  // floating point.
  const std::string long_number = "1." + std::string(500, '0');
  // The byte that is not UTF-8 sits in the last argument, not the first one read.
  const std::string bad_pattern = R"({"text":"x","sensitivity":60,"customPatterns":[["1","L",")" +
                                  std::string("\xFF") + R"(",null]]})";
  // 0xC3 begins a two-byte sequence, but the 's' after it is not a continuation byte, so the
  // string is not UTF-8.
  const std::string bad_mode = R"({"text":"x","sensitivity":60,"mode":"ma)" + std::string("\xC3") +
                               R"(sk","customPatterns":[]})";
  // The payload is one line, so the 1-based column of the bad byte is its offset plus one.
  const auto column = [](const std::string& payload, char byte) {
    return std::to_string(payload.find(byte) + 1);
  };
  const Row hostile[] = {
      {"a mode of 100 MB", "sanitize_text",
       R"({"text":"x","sensitivity":60,"mode":")" + long_mode + R"(","customPatterns":[]})",
       failure("invalid args `mode` for command `sanitize_text`: unknown variant `" +
               std::string(100, 'x') + "...`, expected one of `mask`, `remove`, `tokenize`")},
      {"a sensitivity of 150 two-byte characters", "sanitize_text",
       R"({"text":"x","sensitivity":")" + wide + R"(","mode":"mask","customPatterns":[]})",
       failure(sens + "invalid type: string \"" + hundred_wide + "...\"" + int_range)},
      {"a sensitivity of exactly 100 characters is quoted whole", "sanitize_text",
       R"({"text":"x","sensitivity":")" + hundred_wide + R"(","mode":"mask","customPatterns":[]})",
       failure(sens + "invalid type: string \"" + hundred_wide + "\"" + int_range)},
      {"a number of 502 digits", "sanitize_text",
       R"({"text":"x","sensitivity":)" + long_number + R"(,"mode":"mask","customPatterns":[]})",
       failure(sens + "invalid type: floating point `" + long_number.substr(0, 100) + "...`" +
               int_range)},
      {"a pattern text that is not UTF-8", "scan_text", bad_pattern,
       failure(cp + "invalid JSON: invalid UTF-8 in a string at line 1, column " +
               column(bad_pattern, '\xFF'))},
      {"a mode that is not UTF-8", "sanitize_text", bad_mode,
       failure("invalid args `mode` for command `sanitize_text`: invalid JSON: invalid UTF-8 in a "
               "string at line 1, column " +
               column(bad_mode, '\xC3'))},
  };
  for (const auto& row : hostile) {
    auto answer = invoke(row.command, shell::JsonPayload{row.payload});
    // The answer is cut to 400 bytes in the failure message, so a full echo of a 100 MB argument
    // would not flood the log.
    EXPECT_EQ(answer, row.answer) << row.name << "\n  answer: "
                                  << (answer ? answer->json.substr(0, 400) : "(none)");
  }
}

TEST_F(InvokeHandlerTest, RawPayloadFailsTheFirstArgument) {
  // Raw bytes are not parsed even when they look like JSON, so the failure names the first
  // argument read, sensitivity.
  EXPECT_EQ(invoke("remember_settings", shell::RawPayload{"{\"sensitivity\":1}"}),
            failure("invalid args `sensitivity` for command `remember_settings`: a raw byte "
                    "payload carries no arguments"));
}

// Command names match exactly: case, surrounding spaces, a trailing newline, prefixes, the empty
// name and plugin-style names are all refused.
TEST_F(InvokeHandlerTest, UnknownNamesAreLeftUnanswered) {
  for (const char* name : {"Scan_text", "SANITIZE_TEXT", "scan_text ", " scan_text", "scan",
                           "sanitize_tex", "remember_settings\n", "", "plugin:opener|open_url"}) {
    auto [request, recorder] = make_request(app_.handle(), name, shell::JsonPayload{"{}"});
    EXPECT_FALSE(invoke_handler(request)) << name;
    // An unknown name leaves the request unanswered and pending; the handler returns false and
    // records nothing.
    EXPECT_TRUE(request.answer().pending()) << name;
    EXPECT_EQ(recorder->answer_count(), 0) << name;
  }
}

TEST_F(InvokeHandlerTest, RememberSettingsStoresBothValuesUnchanged) {
  auto* settings = app_.handle().state<LastSettings>();
  ASSERT_NE(settings, nullptr);
  // The values LastSettings holds before any remember_settings, the same ones the tray uses at
  // first.
  EXPECT_EQ(settings->copy(), (LastSettings::Values{50, core::RedactionMode::mask}));

  EXPECT_EQ(invoke_json("remember_settings", R"({"sensitivity":0,"mode":"tokenize"})"),
            success("null"));
  EXPECT_EQ(settings->copy(), (LastSettings::Values{0, core::RedactionMode::tokenize}));

  // The one-key object form of a mode is accepted here too, and 200 is within 0 to 255.
  EXPECT_EQ(invoke_json("remember_settings", R"({"sensitivity":200,"mode":{"remove":null}})"),
            success("null"));
  EXPECT_EQ(settings->copy(), (LastSettings::Values{200, core::RedactionMode::remove}));

  // A refused request changes nothing, even when its first argument was good.
  EXPECT_FALSE(invoke_json("remember_settings", R"({"sensitivity":7,"mode":"Mask"})")->ok);
  EXPECT_EQ(settings->copy(), (LastSettings::Values{200, core::RedactionMode::remove}));
}

// With no fixture, LastSettings is never registered. Sensitivity 300 would be out of range, but
// the answer is the missing-state error, so the state is looked up before the arguments are read.
TEST(InvokeHandlerState, UnregisteredLastSettingsIsTheShellsError) {
  HeadlessApp app;
  auto [request, recorder] =
      make_request(app.handle(), "remember_settings", shell::JsonPayload{R"({"sensitivity":300})"});
  // The command name is known, so the handler still takes the request and answers with the error.
  EXPECT_TRUE(invoke_handler(request));
  EXPECT_EQ(recorder->answer(),
            failure("state not managed for argument `state` of command `remember_settings`: no "
                    "LastSettings is registered"));
}

TEST_F(InvokeHandlerTest, CleanFileAnswersItsRecordOrAFileError) {
  // A fresh scratch directory for this test. An empty path means it could not be created.
  const testing_support::TempDir scratch("valdrin-ipc-");
  const auto dir = scratch.path();
  ASSERT_FALSE(dir.empty());
  const auto input = (dir / "notes.txt").string();
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before clean_file reads it.
  std::ofstream(input) << "mail a@b.co now\n";
  // json_string escapes the path, so separators such as backslashes stay valid inside the JSON.
  const auto args = [](const std::string& path) {
    return R"({"path":)" + shell::json_string(path) +
           R"(,"sensitivity":60,"mode":"mask","customPatterns":[]})";
  };

  // The output is expected next to the input, with ".clean" added before the extension.
  const std::string output = (dir / "notes.clean.txt").string();
  EXPECT_EQ(invoke_json("clean_file", args(input)),
            success(R"({"outputPath":)" + shell::json_string(output) +
                    R"(,"findingsCount":1,"leakScore":88,"formatPreserved":true})"));
  std::ifstream written(output);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
            "mail [Masked_Email_1] now\n");

  const auto missing = invoke_json("clean_file", args((dir / "missing.txt").string()));
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->ok);
  const auto text = nlohmann::json::parse(missing->json);
  ASSERT_TRUE(text.is_string()) << missing->json;
  // Only the "file error: " prefix is pinned. The rest of the text is not checked.
  EXPECT_TRUE(text.get<std::string>().starts_with("file error: ")) << missing->json;
}

TEST_F(InvokeHandlerTest, CleanClipboardAnswersItsRecord) {
  clipboard_->text = "mail a@b.co now";
  // The array-form custom pattern labelled N matches "now", so the email and "now" make two
  // findings. Each is masked with its own label.
  EXPECT_EQ(
      invoke_json("clean_clipboard",
                  R"({"sensitivity":60,"mode":"mask","customPatterns":[["1","N","now",null]]})"),
      success(R"({"findingsCount":2,"leakScore":62,"changed":true})"));
  EXPECT_EQ(clipboard_->text, "mail [Masked_Email_1] [N_1]");
}

// The update check answers from its task, through the same channel, against
// a local HTTPS server standing in for the update host.
class UpdateCheckThroughInvoke : public test_support::LocalHttps {
 protected:
  // Each check uses a new app, so the endpoint and any tasks from an earlier check cannot carry
  // over.
  RecordedAnswer check(const std::string& mode) {
    HeadlessApp app;
    // endpoint(mode) points the update check at the local server, which answers according to the
    // named mode.
    app.managed_state().manage<UpdateEndpoint>(endpoint(mode));
    auto [request, recorder] =
        make_request(app.handle(), "check_for_update", shell::RawPayload{"ignored"});
    EXPECT_TRUE(invoke_handler(request));
    // The handler moves the answer into a background task, so the request is no longer pending
    // once the handler returns, although no answer may have arrived yet.
    EXPECT_FALSE(request.answer().pending());  // moved into the task
    // Waits up to 20 seconds for the task's answer.
    auto answer = recorder->wait(std::chrono::seconds(20));
    // The tasks are joined before the app goes out of scope. The count is checked afterwards, so
    // the task had its only chance to answer.
    app.join_tasks();
    EXPECT_EQ(recorder->answer_count(), 1);
    // A missing answer becomes a failure whose text matches no expectation, so the comparison
    // fails instead of reading an empty answer.
    return answer.value_or(RecordedAnswer{false, "no answer"});
  }
};

TEST_F(UpdateCheckThroughInvoke, AnswersTheInfoOrTheErrorText) {
  // A matching version answers the full update info with updateAvailable false, while a newer
  // version with no platform entry and an HTML 404 page each fail with their error's display text.
  EXPECT_EQ(
      check("same"),
      success(
          R"({"updateAvailable":false,"currentVersion":"0.1.1","latestVersion":"0.1.1","downloadUrl":"https://dl/0.1.1.exe","notes":null,"history":[]})"));
  EXPECT_EQ(check("newer-no-entry"), failure("no download is published for this platform yet"));
  EXPECT_EQ(check("html-404"), failure("version.json was malformed: error decoding response body"));
}

}  // namespace
}  // namespace valdrin::app
