// Clipboard cleaning on in-memory services: the message and its plural rule,
// the write-back comparison, the table of the page's and the tray's paths
// over the same clipboard situations, and the settings each path uses.
#include "app/clipboard_clean.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "shell/headless/app.hpp"
#include "shell/headless/services.hpp"

namespace valdrin::app {
namespace {

using shell::clipboard_text;
using shell::ClipboardFailure;
using shell::ShellError;

TEST(CleanMessage, CountsInPlainDigitsWithTheRightPlural) {
  const struct {
    std::uint64_t n;
    const char* message;
  } rows[] = {
      {0, "Clipboard is already clean."},
      {1, "1 leak cleaned from your clipboard."},
      {2, "2 leaks cleaned from your clipboard."},
      {11, "11 leaks cleaned from your clipboard."},
      {1000000, "1000000 leaks cleaned from your clipboard."},
      {18446744073709551615u, "18446744073709551615 leaks cleaned from your clipboard."},
  };
  // Streaming n names the failing row. The expected strings are plain digits with no grouping
  // separators, even at the largest 64-bit value. Zero has its own sentence, 1 takes the singular
  // and every other count takes the plural.
  for (const auto& row : rows) EXPECT_EQ(clean_message(row.n), row.message) << row.n;
}

TEST(NeedsWriteBack, ComparesLengthAndEveryByte) {
  using namespace std::string_view_literals;
  // needs_write_back compares bytes, not text: the rows cover an embedded NUL, a length difference
  // where one side is a prefix of the other, and the precomposed and decomposed spellings of the
  // same accented word, which it reports as different. The sv literals keep the NUL and the byte
  // after it, which a plain const char* conversion would drop at the NUL.
  const struct {
    std::string_view read, sanitized;
    bool differ;
  } rows[] = {
      {"", "", false},
      {"same text", "same text", false},
      {"a\0b"sv, "a\0b"sv, false},
      {"a\0b"sv, "a\0c"sv, true},             // past an embedded NUL
      {"abc", "abcd", true},                  // one is a prefix of the other
      {"caf\xc3\xa9", "cafe\xcc\x81", true},  // the same word in another normal form
  };
  for (const auto& row : rows) {
    EXPECT_EQ(needs_write_back(row.read, row.sanitized), row.differ)
        << '"' << row.read << "\" vs \"" << row.sanitized << '"';
  }
}

// Both clean paths reach their settings, gate, clipboard and notifier through the app's managed
// state. Registering the two in-memory services as shared objects lets each test set clipboard_
// and notifier_ directly and read back what a clean did to them.
class ClipboardCleanTest : public ::testing::Test {
 protected:
  ClipboardCleanTest() {
    app_.managed_state().manage<LastSettings>();
    app_.managed_state().manage<CleanGate>();
    app_.managed_state().manage_shared<shell::Clipboard>(clipboard_);
    app_.managed_state().manage_shared<shell::Notifier>(notifier_);
  }

  // Collects every notification body shown so far and checks that each one carries the title
  // "valdrin", so a wrong title fails the test while the bodies can still be compared as a list.
  [[nodiscard]] std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& shown : notifier_->shown) {
      EXPECT_EQ(shown.title, "valdrin");
      out.push_back(shown.body);
    }
    return out;
  }
  // The page path with defaults of sensitivity 60, mask and no custom patterns, run through
  // clipboard_clean::clean_clipboard on the fixture's app handle.
  std::expected<ClipboardCleanResult, AppError> page_clean(
      std::uint8_t sensitivity = 60, core::RedactionMode mode = core::RedactionMode::mask,
      std::vector<core::CustomPattern> patterns = {}) {
    return clipboard_clean::clean_clipboard(app_.handle(), sensitivity, mode, std::move(patterns));
  }

  shell::headless::HeadlessApp app_;
  std::shared_ptr<shell::headless::MemoryClipboard> clipboard_ =
      std::make_shared<shell::headless::MemoryClipboard>();
  std::shared_ptr<shell::headless::RecordingNotifier> notifier_ =
      std::make_shared<shell::headless::RecordingNotifier>();
};

// One clipboard situation, cleaned once by the page and once by the tray.
struct PathRow {
  const char* name;
  std::optional<std::string> text;  // nullopt: no text (an image)
  // Each failure field, when set, becomes a ShellError with this text for the matching service
  // call; empty means that call succeeds.
  std::optional<std::string> read_failure;
  std::optional<std::string> write_failure;
  std::optional<std::string> notify_failure;
  // The page's answer: the result, or the error's display text.
  std::optional<ClipboardCleanResult> page_result;
  // Compared only when page_result is empty; rows where the page succeeds leave it blank.
  std::string page_error;
  // Notification bodies expected after the page path and after the tray path. An empty list means
  // nothing was shown.
  std::vector<std::string> page_bodies;
  std::vector<std::string> tray_bodies;
  std::optional<std::string> clipboard_after;  // for both paths
};

// The shell's own texts for these two clipboard failures, so the rows follow its wording instead
// of restating it.
const std::string held = clipboard_text(ClipboardFailure::occupied);
const std::string no_text = clipboard_text(ClipboardFailure::content_not_available);
// The masked forms number each kind of finding from 1 within one text, so two emails become _1 and
// _2.
const std::string one_email = "write to alice@example.com";
const std::string one_email_masked = "write to [Masked_Email_1]";
const std::string two_emails = "alice@example.com, bob@example.org";
const std::string two_emails_masked = "[Masked_Email_1], [Masked_Email_2]";

// Read failures, including an image with no text, give the page an error and leave both paths
// silent, while a failed write-back is the only failure the tray announces. A clean with nothing
// to change never writes, so a write failure goes unnoticed there. A failed notification leaves
// the clean in place.
const PathRow path_rows[] = {
    {"nothing found: nothing written, still announced",
     "just a sentence",
     {},
     {},
     {},
     ClipboardCleanResult{0, 100, false},
     "",
     {"Clipboard is already clean."},
     {"Clipboard is already clean."},
     "just a sentence"},
    {"empty text",
     "",
     {},
     {},
     {},
     ClipboardCleanResult{0, 100, false},
     "",
     {"Clipboard is already clean."},
     {"Clipboard is already clean."},
     ""},
    {"one finding: singular",
     one_email,
     {},
     {},
     {},
     ClipboardCleanResult{1, 0, true},
     "",
     {"1 leak cleaned from your clipboard."},
     {"1 leak cleaned from your clipboard."},
     one_email_masked},
    {"two findings: plural",
     two_emails,
     {},
     {},
     {},
     ClipboardCleanResult{2, 0, true},
     "",
     {"2 leaks cleaned from your clipboard."},
     {"2 leaks cleaned from your clipboard."},
     two_emails_masked},
    {"an image: the page's error, the tray shows nothing",
     std::nullopt,
     {},
     {},
     {},
     std::nullopt,
     "clipboard error: " + no_text,
     {},
     {},
     std::nullopt},
    {"clipboard held by another program",
     one_email,
     held,
     {},
     {},
     std::nullopt,
     "clipboard error: " + held,
     {},
     {},
     one_email},
    {"write-back fails: page error, tray says it could not clean",
     one_email,
     {},
     held,
     {},
     std::nullopt,
     "clipboard error: " + held,
     {},
     {"Couldn't clean your clipboard: " + held},
     one_email},
    {"write-back would fail but nothing differs",
     "just a sentence",
     {},
     held,
     {},
     ClipboardCleanResult{0, 100, false},
     "",
     {"Clipboard is already clean."},
     {"Clipboard is already clean."},
     "just a sentence"},
    {"notification fails: the clean stands",
     one_email,
     {},
     {},
     "no notification server",
     ClipboardCleanResult{1, 0, true},
     "",
     {"1 leak cleaned from your clipboard."},
     {"1 leak cleaned from your clipboard."},
     one_email_masked},
};

TEST_F(ClipboardCleanTest, PageAndTrayPathsOverTheSameClipboard) {
  for (const PathRow& row : path_rows) {
    // Every row runs once through the page and once through the tray. The services are reset
    // before each pass because the page pass may have rewritten the clipboard and left
    // notifications behind.
    for (const bool from_page : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (from_page ? " (page)" : " (tray)"));
      clipboard_->text = row.text;
      clipboard_->read_failure = row.read_failure.transform([](auto t) { return ShellError{t}; });
      clipboard_->write_failure = row.write_failure.transform([](auto t) { return ShellError{t}; });
      notifier_->failure = row.notify_failure.transform([](auto t) { return ShellError{t}; });
      notifier_->shown.clear();
      if (from_page) {
        // Sensitivity 50 with mask is what LastSettings holds before anything is stored, so the
        // page pass uses the same settings as the tray pass and both can share clipboard_after.
        auto answer = page_clean(50);
        if (row.page_result) {
          ASSERT_TRUE(answer) << answer.error().display_text();
          EXPECT_EQ(answer->findingsCount, row.page_result->findingsCount);
          EXPECT_EQ(answer->changed, row.page_result->changed);
          // The rows' leak scores are not compared exactly. The only rule checked is 100 with no
          // findings and below 100 with any finding.
          if (row.page_result->findingsCount == 0) {
            EXPECT_EQ(answer->leakScore, 100);
          } else {
            EXPECT_LT(answer->leakScore, 100);
          }
        } else {
          ASSERT_FALSE(answer);
          EXPECT_EQ(answer.error().display_text(), row.page_error);
        }
        EXPECT_EQ(bodies(), row.page_bodies);
      } else {
        // The tray path returns nothing, so its outcome shows only in the notifications and in the
        // clipboard text.
        clean_clipboard_now(app_.handle());
        EXPECT_EQ(bodies(), row.tray_bodies);
      }
      // On every failing row the clipboard keeps the text it was given.
      EXPECT_EQ(clipboard_->text, row.clipboard_after);
    }
  }
}

// The custom pattern has label X, so its first mask replacement is "[X_1]", and the pattern
// matches exactly "[X_1]". The finding is counted and announced, but the sanitized text equals the
// text read, so nothing is written back.
TEST_F(ClipboardCleanTest, ReplacementsEqualToTheirMatchesWriteNothingButCount) {
  // A custom pattern whose mask replacement is exactly the text it matched.
  clipboard_->text = "ref [X_1] here";
  // The pattern fields are an id, a label, a regular expression and no flags.
  auto answer = page_clean(60, core::RedactionMode::mask, {{"1", "X", R"(\[X_1\])", std::nullopt}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->findingsCount, 1u);
  EXPECT_FALSE(answer->changed);
  EXPECT_EQ(clipboard_->writes, 0);
  EXPECT_EQ(bodies(), std::vector<std::string>{"1 leak cleaned from your clipboard."});
}

// The tray takes its sensitivity and mode from LastSettings and never uses custom patterns, while
// the page passes its own.
TEST_F(ClipboardCleanTest, TrayUsesLastSettingsAndNoCustomPatterns) {
  const std::string text = "alice@example.com 192.168.10.20 zz";
  // Before the page's first report: sensitivity 50 and mask.
  clipboard_->text = text;
  // Nothing has been stored yet, so this clean runs at 50 with mask and finds both the email and
  // the IP address.
  clean_clipboard_now(app_.handle());
  const std::string at_start = *clipboard_->text;
  EXPECT_EQ(at_start, "[Masked_Email_1] [Masked_IP_1] zz");

  // The page moved to sensitivity 20 and tokenize: the IP address is no
  // longer looked for and the email becomes a token.
  app_.handle().state<LastSettings>()->store(20, core::RedactionMode::tokenize);
  clipboard_->text = text;
  clean_clipboard_now(app_.handle());
  // Only the shape of the token is checked, not its value.
  EXPECT_TRUE(clipboard_->text->starts_with("[TOKEN_")) << *clipboard_->text;
  EXPECT_TRUE(clipboard_->text->ends_with("] 192.168.10.20 zz")) << *clipboard_->text;

  // The page's own clean sees its custom pattern; the tray never does.
  clipboard_->text = "zz";
  // With the page's custom pattern, label Z, "zz" is masked as the first Z finding.
  auto answer = page_clean(20, core::RedactionMode::mask, {{"1", "Z", "zz", std::nullopt}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*clipboard_->text, "[Z_1]");
  clipboard_->text = "zz";
  // The same text through the tray is left alone because custom patterns are not used there. The
  // tray still announces the clean, and the latest notification says so.
  clean_clipboard_now(app_.handle());
  EXPECT_EQ(*clipboard_->text, "zz");
  EXPECT_EQ(notifier_->shown.back().body, "Clipboard is already clean.");
}

}  // namespace
}  // namespace valdrin::app
