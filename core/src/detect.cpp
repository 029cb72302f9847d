// The detector table: ten static rows whose expressions compile on first use,
// each in a once-only cell of its own, and the validator of the SECRET row.
// The table itself is allocated once and never freed, so a thread still
// scanning while the process exits never sees it go away.
// Tested by core/tests/detector_table_test.cpp.
#include "valdrin/core/detect.hpp"

#include <memory>
#include <string>

#include "valdrin/core/fatal.hpp"

namespace valdrin::core {
namespace {

// Raw strings: every backslash belongs to the expression; \x22 is the
// engine's escape for a double quote.
constexpr std::string_view email_expression =
    R"re([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})re";
constexpr std::string_view api_key_expression =
    R"re(\b(?:sk|pk|rk)-(?:live|test)-[A-Za-z0-9]{6,}\b|\bgh[oprsu]_[A-Za-z0-9]{10,}\b|\bxox[baprs]-[A-Za-z0-9-]{10,}\b|\bAKIA[0-9A-Z]{16}\b)re";
constexpr std::string_view phone_expression =
    R"re(\(?\b[0-9]{3}\)?[\s.-][0-9]{3}[\s.-][0-9]{4}\b)re";
constexpr std::string_view ssn_expression = R"re(\b[0-9]{3}-[0-9]{2}-[0-9]{4}\b)re";
constexpr std::string_view jwt_expression =
    R"re(\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\b)re";
constexpr std::string_view credit_card_expression =
    R"re(\b(?:4[0-9]{3}|5[1-5][0-9]{2}|3[47][0-9]{2}|6011)[ -]?[0-9]{4}[ -]?[0-9]{4}[ -]?[0-9]{1,4}\b)re";
constexpr std::string_view ip_address_expression =
    R"re(\b(?:(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\b)re";
constexpr std::string_view private_key_expression =
    R"re(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z ]*PRIVATE KEY-----)re";
constexpr std::string_view credential_expression =
    R"re((?i)\b(?:token|secret|credential|password|api[_ -]?key)s?\b[\s:=\x22']{0,4}([A-Za-z0-9_-]{10,}))re";
constexpr std::string_view secret_expression = R"re(\b[A-Za-z0-9+/_-]{24,}\b)re";

static_assert(email_expression.size() == 46);
static_assert(api_key_expression.size() == 131);
static_assert(phone_expression.size() == 46);
static_assert(ssn_expression.size() == 30);
static_assert(jwt_expression.size() == 65);
static_assert(credit_card_expression.size() == 92);
static_assert(ip_address_expression.size() == 87);
static_assert(private_key_expression.size() == 74);
static_assert(credential_expression.size() == 95);
static_assert(secret_expression.size() == 24);

using K = FindingKind;

// Only the table's cell calls this; it compiles nothing.
std::unique_ptr<const std::array<Detector, detector_count>> build_detector_table() {
  return std::unique_ptr<const std::array<Detector, detector_count>>(
      new std::array<Detector, detector_count>{{
          {K::email, "Email Address", "Standard email format, very low false-positive rate.",
           ExpressionCell(email_expression), 0, nullptr, 12.0, 0, 2},
          {K::api_key, "API Key / Token",
           "Matches a known provider key prefix (Stripe, GitHub, Slack, AWS).",
           ExpressionCell(api_key_expression), 0, nullptr, 55.0, 0, 2},
          {K::phone, "Phone Number",
           "Matches common US phone formatting, but can collide with other digit groups.",
           ExpressionCell(phone_expression), 0, nullptr, 12.0, 1, 1},
          {K::ssn, "SSN", "Matches SSN formatting, but any XXX-XX-XXXX number would match.",
           ExpressionCell(ssn_expression), 0, nullptr, 45.0, 1, 1},
          {K::jwt, "JWT",
           "Three base64url segments separated by dots \u2014 near-zero false-positive rate.",
           ExpressionCell(jwt_expression), 0, nullptr, 40.0, 1, 2},
          {K::credit_card, "Credit Card",
           "Matches card-number formatting, but doesn't verify with a Luhn checksum.",
           ExpressionCell(credit_card_expression), 0, nullptr, 40.0, 1, 1},
          {K::ip_address, "IP Address", "Valid IPv4 shape, but not every IP is sensitive.",
           ExpressionCell(ip_address_expression), 0, nullptr, 10.0, 1, 1},
          {K::private_key, "Private Key Block", "PEM begin/end markers are unambiguous.",
           ExpressionCell(private_key_expression), 0, nullptr, 90.0, 1, 2},
          {K::credential, "Labeled Credential",
           "Relies on a nearby keyword like \"password\" or \"token\" \u2014 context-dependent.",
           ExpressionCell(credential_expression), 1, nullptr, 55.0, 2, 1},
          {K::secret, "High-Entropy Secret",
           "Pure entropy heuristic \u2014 random-looking strings can trigger this without being "
           "secrets.",
           ExpressionCell(secret_expression), 0, &has_digit_and_letter, 30.0, 2, 0},
      }});
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

const regex::Regex& ExpressionCell::get() const {
  std::call_once(once_, [this] {
    compiled_.emplace(compile_builtin(text_));
    compiles_.fetch_add(1);
  });
  return *compiled_;
}

const std::array<Detector, detector_count>& detector_table() {
  static const std::array<Detector, detector_count>* const table = build_detector_table().release();
  return *table;
}

bool has_digit_and_letter(std::string_view text) {
  bool digit = false;
  bool letter = false;
  for (char c : text) {
    digit = digit || is_ascii_digit(c);
    letter = letter || is_ascii_letter(c);
    if (digit && letter) return true;
  }
  return false;
}

regex::Regex compile_builtin(std::string_view text) {
  auto compiled = regex::Regex::compile(text);
  if (!compiled) {
    fatal("built-in expression does not compile: " + compiled.error().text() + " in " +
          std::string(text));
  }
  return *std::move(compiled);
}

}  // namespace valdrin::core
