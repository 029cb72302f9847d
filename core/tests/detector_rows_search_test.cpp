// The built-in rows searched through the facade (PCRE2, its candidate scan and
// their hand-overs) against the Pike VM, over a text of findings and near
// misses of every row, match by match.
#include <gtest/gtest.h>

#include <string>

#include "regex/captures_text.hpp"
#include "regex/pikevm/pike_vm.hpp"
#include "regex/syntax/parse.hpp"
#include "valdrin/core/detect.hpp"
#include "valdrin/core/regex.hpp"

namespace valdrin::core {
namespace {

using regex::Captures;
using regex::testing::captures_text;

TEST(DetectorRows, FindWhatThePikeVmFinds) {
  const std::string text =
      "mail a.b-c@ex-ample.co.uk, x@y.z @@ q@.com long" + std::string(300, 'w') + "@" +
      std::string(200, 'v') +
      ".\n"
      "keys sk-live-abcdef sk-test-abcde ghp_0123456789 ghp_0123456789_ xoxb-ab-cd-ef-gh "
      "AKIA0123456789ABCDEF AKIA0123456789ABCDE\n"
      "calls (555) 123-4567 555.123.4567 555-123-456 1555-123-4567 555-123-45678\n"
      "ssn 123-45-6789 123-45-67890 x123-45-6789\n"
      "jwt eyJabcdefghij.abcdefghijk.abcdefghijk- eyJabc.def\n"
      "cards 4111 1111 1111 1111 5500-0000-0000-0004 6011000000000004 4111 1111 1111 1111x\n"
      "ips 10.0.0.1 255.255.255.255 256.1.1.1 1.2.3.4.5 01.02.03.04\n"
      "-----BEGIN RSA PRIVATE KEY-----\nabc\n-----END RSA PRIVATE KEY----- "
      "-----BEGIN OPENSSH PRIVATE KEY----- no end\n"
      "Password: hunter2hunter2 TOKEN=\"abcdefghijkl\" api-key: 0123456789ab "
      "\xC5\xBF"
      "ecret: abcdefghijklm to\xE2\x84\xAA"
      "en abcdefghijkl\n"
      "secret ABCDEFGHIJKLMNOPQRSTUVWX0 a+b+c+d+e+f+g+h+i+j+k+l+m+n 0123456789abcdefghijklmn_\n"
      "caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC ok";
  for (const Detector& d : detector_table()) {
    auto ast = regex::syntax::parse(d.regex.text());
    ASSERT_TRUE(ast.has_value());
    auto pike = regex::pikevm::compile(*ast);
    ASSERT_TRUE(pike.has_value());
    const regex::Regex& re = d.regex.get();
    std::string fast_all;
    std::string slow_all;
    re.for_each_match(text, [&](const Captures& caps) {
      fast_all += captures_text(caps) + ";";
      return true;
    });
    for (std::size_t at = 0; at <= text.size();) {
      auto m = regex::pikevm::find_at(**pike, text, at);
      if (!m) break;
      slow_all += captures_text(m) + ";";
      at = (*m)[0]->end > (*m)[0]->start ? (*m)[0]->end : (*m)[0]->end + 1;
    }
    EXPECT_EQ(fast_all, slow_all) << d.regex.text();
    EXPECT_FALSE(fast_all.empty()) << d.regex.text();
  }
}

}  // namespace
}  // namespace valdrin::core
