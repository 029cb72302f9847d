// The benchmark corpus generator: blocks of prose, code, logs, JSON and base64
// drawn by a splitmix64 generator with a fixed seed (no std distributions, so
// the bytes are the same with every standard library), with planted findings
// spread evenly through the text. Exercised by scripts/run-bench-smoke.
#include "corpus.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace valdrin::bench {
namespace {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 48> ascii_words = {
    "the",     "report",  "server",   "customer", "please", "review", "attached", "data",
    "before",  "deploy",  "meeting",  "notes",    "about",  "budget", "quarter",  "team",
    "update",  "config",  "network",  "latency",  "issue",  "ticket", "release",  "version",
    "summary", "with",    "from",     "into",     "should", "could",  "their",    "which",
    "account", "payment", "schedule", "project",  "design", "review", "handle",   "request",
    "a",       "of",      "and",      "to",       "in",     "is",     "for",      "on"};
constexpr std::array<std::string_view, 12> accented_words = {
    "caf\u00e9",        "na\u00efve",         "Z\u00fcrich", "fa\u00e7ade",
    "r\u00e9sum\u00e9", "\u00fcber",          "se\u00f1or",  "co\u00f6perate",
    "\u2014",           "\u201cquoted\u201d", "Stra\u00dfe", "\u00e9t\u00e9"};
constexpr std::array<std::string_view, 24> foreign_words = {
    "\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1",  // Greek
    "\u03b4\u03b5\u03b4\u03bf\u03bc\u03ad\u03bd\u03b1",
    "\u043f\u0440\u0438\u0432\u0435\u0442",  // Cyrillic
    "\u0441\u0435\u0440\u0432\u0435\u0440",
    "\u0434\u0430\u043d\u043d\u044b\u0435",
    "\u65e5\u672c\u8a9e",
    "\u30c7\u30fc\u30bf",
    "\u4e2d\u6587",
    "\u670d\u52a1\u5668",
    "\u0645\u0631\u062d\u0628\u0627",  // Arabic
    "\u0628\u064a\u0627\u0646\u0627\u062a",
    "\ud55c\uad6d\uc5b4",
    "caf\u00e9",
    "na\u00efve",
    "\u00e9t\u00e9",
    "M\u00fcller",
    "\u00e7a",
    "\u0142\u00f3d\u017a",
    "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35",  // Thai
    "\u05e9\u05dc\u05d5\u05dd",              // Hebrew
    "\U0001F600",
    "\U0001F680\U0001F525",
    "\u0928\u092e\u0938\u094d\u0924\u0947",
    "\u1f00\u03bd\u03b8\u03c1\u03c9\u03c0\u03bf\u03c2"};

constexpr std::string_view alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view base64_chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string random_of(Rng& rng, std::string_view alphabet, std::size_t n) {
  std::string s;
  s.reserve(n);
  for (std::size_t i = 0; i < n; ++i) s += alphabet[rng.below(alphabet.size())];
  return s;
}

std::string digits(Rng& rng, std::size_t n) {
  return random_of(rng, "0123456789", n);
}
std::string number(Rng& rng, std::size_t below) {
  return std::to_string(rng.below(below));
}

// One planted finding of each of the ten kinds, by kind index in table order.
std::string planted(Rng& rng, std::size_t kind) {
  switch (kind) {
    case 0:
      return "user" + number(rng, 100000) + "@example" + number(rng, 100) + ".com";
    case 1: {
      static constexpr std::array<std::string_view, 4> prefixes = {"sk-live-", "ghp_", "xoxb-",
                                                                   "AKIA"};
      const std::size_t p = rng.below(4);
      if (p == 3) return "AKIA" + random_of(rng, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 16);
      return std::string(prefixes[p]) + random_of(rng, alnum, 24);
    }
    case 2:
      return "(" + digits(rng, 3) + ") " + digits(rng, 3) + "-" + digits(rng, 4);
    case 3:
      return digits(rng, 3) + "-" + digits(rng, 2) + "-" + digits(rng, 4);
    case 4:
      return "eyJ" + random_of(rng, alnum, 20) + ".eyJ" + random_of(rng, alnum, 40) + "." +
             random_of(rng, alnum, 43);
    case 5:
      return "4" + digits(rng, 3) + " " + digits(rng, 4) + " " + digits(rng, 4) + " " +
             digits(rng, 4);
    case 6:
      return number(rng, 256) + "." + number(rng, 256) + "." + number(rng, 256) + "." +
             number(rng, 256);
    case 7: {
      std::string block = "-----BEGIN RSA PRIVATE KEY-----\n";
      for (int line = 0; line < 4; ++line) block += random_of(rng, base64_chars, 64) + "\n";
      return block + "-----END RSA PRIVATE KEY-----";
    }
    case 8:
      return "password: " + random_of(rng, alnum, 16);
    default:
      return "secret_value=" + random_of(rng, alnum, 32);
  }
}

std::string_view prose_word(Rng& rng, bool ascii_only) {
  if (!ascii_only && rng.chance(3)) return rng.pick(accented_words);
  return rng.pick(ascii_words);
}

void prose(Rng& rng, std::string& out, bool ascii_only) {
  const std::size_t sentences = 3 + rng.below(6);
  for (std::size_t s = 0; s < sentences; ++s) {
    const std::size_t words = 6 + rng.below(14);
    for (std::size_t w = 0; w < words; ++w) {
      std::string_view word = prose_word(rng, ascii_only);
      if (w == 0) {
        out += static_cast<char>(word[0] >= 'a' && word[0] <= 'z' ? word[0] - 32 : word[0]);
        word.remove_prefix(1);
      }
      out += word;
      out += w + 1 == words ? ". " : rng.chance(8) ? ", " : " ";
    }
  }
  out += "\n\n";
}

void source_code(Rng& rng, std::string& out) {
  static constexpr std::array<std::string_view, 8> lines = {
      "  for (std::size_t i = 0; i < items.size(); ++i) total += items[i].price;\n",
      "  if (!result) return std::unexpected(Error{Code::syntax, offset});\n",
      "def handle_request(self, request, *args, **kwargs):\n",
      "    return self.render(template_name, context={'user': user, 'id': 42})\n",
      "const config = { retries: 3, timeoutMs: 2500, baseUrl: '/api/v2' };\n",
      "  auto it = std::find_if(begin, end, [&](const auto& x) { return x.id == key; });\n",
      "# TODO(alice): remove the fallback once version 1.14.2 is everywhere\n",
      "    buffer[offset + 0x10] = static_cast<uint8_t>(value >> 8);\n"};
  const std::size_t n = 5 + rng.below(20);
  for (std::size_t i = 0; i < n; ++i) out += rng.pick(lines);
  out += "\n";
}

void log_lines(Rng& rng, std::string& out) {
  static constexpr std::array<std::string_view, 4> levels = {"INFO", "WARN", "DEBUG", "ERROR"};
  const std::size_t n = 5 + rng.below(30);
  for (std::size_t i = 0; i < n; ++i) {
    out += "2024-0" + std::to_string(1 + rng.below(9)) + "-1" + number(rng, 10) + "T" +
           digits(rng, 2) + ":" + digits(rng, 2) + ":" + digits(rng, 2) + "." + digits(rng, 3) +
           "Z " + std::string(rng.pick(levels)) + " [worker-" + number(rng, 16) +
           "] request id=" + random_of(rng, "0123456789abcdef", 12) +
           " status=" + number(rng, 600) + " latency=" + number(rng, 5000) +
           "ms path=/api/v1/items/" + number(rng, 100000) + "\n";
  }
  out += "\n";
}

void json_block(Rng& rng, std::string& out) {
  const std::size_t n = 2 + rng.below(8);
  out += "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ",";
    out += "{\"id\":" + number(rng, 1000000) + ",\"name\":\"" + std::string(rng.pick(ascii_words)) +
           " " + std::string(rng.pick(ascii_words)) + "\",\"tags\":[\"" +
           std::string(rng.pick(ascii_words)) + "\",\"v" + number(rng, 10) +
           "\"],\"active\":" + (rng.chance(50) ? "true" : "false") +
           ",\"score\":" + number(rng, 100) + "." + digits(rng, 2) + "}";
  }
  out += "]\n\n";
}

void base64_blob(Rng& rng, std::string& out) {
  const std::size_t lines = 3 + rng.below(20);
  for (std::size_t i = 0; i < lines; ++i) out += random_of(rng, base64_chars, 76) + "\n";
  out += "\n";
}

// Blocks until `bytes`, with `per_kind` planted findings of every kind spread
// evenly, and a run of letters of `letter_run` bytes half way.
std::string generate(std::uint64_t seed, std::size_t bytes, std::size_t per_kind,
                     std::size_t letter_run, bool ascii_only, bool foreign) {
  Rng rng(seed);
  std::string out;
  out.reserve(bytes + 4096);
  const std::size_t planted_total = per_kind * 10;
  std::size_t planted_done = 0;
  bool run_done = letter_run == 0;
  while (out.size() < bytes) {
    if (foreign) {
      const std::size_t words = 8 + rng.below(16);
      for (std::size_t w = 0; w < words; ++w) {
        out += rng.chance(80) ? rng.pick(foreign_words) : rng.pick(ascii_words);
        out += w + 1 == words ? ".\n" : " ";
      }
    } else {
      const std::size_t r = rng.below(100);
      if (r < 45) {
        prose(rng, out, ascii_only);
      } else if (r < 60) {
        source_code(rng, out);
      } else if (r < 80) {
        log_lines(rng, out);
      } else if (r < 92) {
        json_block(rng, out);
      } else {
        base64_blob(rng, out);
      }
    }
    while (planted_done < planted_total && out.size() * planted_total >= planted_done * bytes) {
      out += "note: ";
      out += planted(rng, planted_done % 10);
      out += " end\n";
      ++planted_done;
    }
    if (!run_done && out.size() >= bytes / 2) {
      out += random_of(rng, "abcdefghijklmnopqrstuvwxyz", letter_run);
      out += "\n";
      run_done = true;
    }
  }
  return out;
}

}  // namespace

std::string mixed_corpus(std::size_t bytes, bool ascii_only) {
  const std::size_t mb = std::max<std::size_t>(1, bytes >> 20);
  return generate(0x76616C6472696E01ull, bytes, 15 * mb, bytes / 40, ascii_only, false);
}

std::string non_ascii_corpus(std::size_t bytes) {
  const std::size_t mb = std::max<std::size_t>(1, bytes >> 20);
  return generate(0x76616C6472696E02ull, bytes, 5 * mb, 0, false, true);
}

std::string typical_prompt() {
  return "Hi, I need help debugging our payment service. It started failing after the last "
         "deploy and the on-call engineer (jane.doe@acme-corp.com, phone 415-555-0132) is out "
         "today. Here is what I have so far.\n\n"
         "The service runs on 10.20.30.40 behind the load balancer, and the logs show:\n"
         "2024-05-02T09:14:07.221Z ERROR [worker-3] charge failed id=9f2c1e status=502\n"
         "2024-05-02T09:14:07.305Z WARN  [worker-3] retrying with backoff=250ms attempt=2\n"
         "2024-05-02T09:14:08.017Z ERROR [worker-3] upstream closed connection\n\n"
         "Our config file looks like this:\n\n"
         "payments:\n"
         "  provider: stripe\n"
         "  api_key: sk-live-4eC39HqLyjWDarjtT1zdp7dc\n"
         "  webhook_secret: whsec_8d7f6a5e4c3b2a1908f7e6d5c4b3a291\n"
         "  timeout_ms: 2500\n"
         "database:\n"
         "  host: db.internal.acme-corp.com\n"
         "  user: payments\n"
         "  password: Tr0ub4dor-and-3-more\n\n"
         "The stack trace ends in:\n"
         "  File \"/srv/payments/charge.py\", line 88, in create_charge\n"
         "    response = client.post(url, json=payload, timeout=timeout)\n"
         "  File \"/srv/payments/http.py\", line 41, in post\n"
         "    raise UpstreamError(f\"bad gateway from {host}\")\n"
         "UpstreamError: bad gateway from api.stripe.com\n\n"
         "A customer reported the failure with card 4242 4242 4242 4242 and we confirmed "
         "their account by SSN 123-45-6789 (I know, we should not have that in the ticket). "
         "The session token in the failing request was "
         "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_"
         "XgL0n3I9PlFUP0THsR8U"
         ".\n\n"
         "Can you tell me whether the retry policy could make the 502s worse, and what we "
         "should change in the timeout settings? Also, is there a better way to structure "
         "the config so the secrets are not checked in? We use GitHub Actions with the token "
         "ghp_R2d2C3p0BB8aTGoodbyeKenobi42 for deploys. Thanks a lot for looking at this, "
         "any pointers are welcome, and sorry for the long message.\n\n"
         "P.S. The incident channel is #payments-oncall, the runbook lives in the wiki under "
         "Payments / Operations / Retries, and the dashboard for the upstream error rate is "
         "linked from there. Our SRE lead, who reviewed the last change, can be reached at "
         "+1 212 555 0199 if the retry question turns out to be urgent.\n";
}

std::vector<std::string> short_texts(std::size_t count) {
  Rng rng(0x76616C6472696E03ull);
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string t;
    const std::size_t target = 30 + rng.below(91);
    while (t.size() < target) {
      t += rng.pick(ascii_words);
      t += ' ';
    }
    if (rng.chance(20)) t += planted(rng, rng.below(10));
    texts.push_back(std::move(t));
  }
  return texts;
}

namespace {

// `piece` (fresh from `make` each time) repeated until `bytes`.
template <typename Make>
std::string repeated(std::size_t bytes, Make make) {
  std::string out;
  out.reserve(bytes + 8192);
  while (out.size() < bytes) out += make();
  return out;
}

}  // namespace

std::vector<Adversarial> adversarial_inputs(std::size_t bytes) {
  Rng rng(0x76616C6472696E04ull);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::vector<Adversarial> out;
  // Two runs around an @ with no dot; one dot at the very end, so the search
  // for a required dot cannot give up early.
  out.push_back({"EMAIL", repeated(bytes, [&] {
                            return random_of(rng, letters, 1000) + "@" +
                                   random_of(rng, letters, 1000) + "\n";
                          }) + "."});
  // Key prefixes whose bodies are a character short or run into a word
  // character.
  out.push_back({"API_KEY", repeated(bytes, [&] {
                   return "sk-live-" + random_of(rng, alnum, 5) + " ghp_" +
                          random_of(rng, alnum, 2000) + "_ xoxb-" + random_of(rng, "abc-", 2000) +
                          "_ AKIA" + random_of(rng, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 15) + " ";
                 })});
  // Digit groups joined by separators that never close a number.
  out.push_back({"PHONE", repeated(bytes, [&] {
                   return "(" + digits(rng, 3) + ") " + digits(rng, 3) + "-" + digits(rng, 3) +
                          "-" + digits(rng, 3) + "." + digits(rng, 3) + " ";
                 })});
  out.push_back({"SSN", repeated(bytes, [&] {
                   return digits(rng, 3) + "-" + digits(rng, 2) + "-" + digits(rng, 3) + "-" +
                          digits(rng, 2) + "-";
                 })});
  // Many starts inside one run of the token alphabet, one dot, no second.
  out.push_back({"JWT", repeated(bytes, [&] {
                   std::string block;
                   for (int i = 0; i < 500; ++i) block += "-eyJ";
                   return block + "." + random_of(rng, alnum, 2000) + " ";
                 })});
  out.push_back({"CREDIT_CARD", repeated(bytes, [&] {
                   return "4" + digits(rng, 3) + " " + digits(rng, 4) + " " + digits(rng, 4) + " " +
                          digits(rng, 4) + "x 5" + digits(rng, 15) + "_ ";
                 })});
  out.push_back({"IP_ADDRESS", repeated(bytes, [&] {
                   return "255.255.255.2555 1.2.3.4a " + digits(rng, 2) + "." + digits(rng, 2) +
                          "." + digits(rng, 2) + ". ";
                 })});
  // BEGIN lines that never meet their END.
  out.push_back({"PRIVATE_KEY", repeated(bytes, [] {
                                  return std::string("-----BEGIN RSA PRIVATE KEY-----\n");
                                }) + "-----END RSA PUBLIC KEY-----\n"});
  // Keywords followed by values a character too short, and keyword runs.
  out.push_back({"CREDENTIAL", repeated(bytes, [&] {
                   return "password=" + random_of(rng, alnum, 9) + " Token: '" +
                          random_of(rng, alnum, 9) + "' api keys secrets tokens ";
                 })});
  // Runs a character too short, long runs without a word character at either
  // end, and long runs with no digit.
  out.push_back({"SECRET", repeated(bytes, [&] {
                   return random_of(rng, alnum, 23) + " " + random_of(rng, "+/", 200) + " " +
                          random_of(rng, letters, 300) + " ";
                 })});
  return out;
}

std::size_t corpus_megabytes(int& argc, char** argv, std::size_t fallback) {
  std::size_t mb = fallback;
  const auto read = [&mb](std::string_view v) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec == std::errc() && end == v.data() + v.size() && value > 0) mb = value;
  };
  if (const char* env = std::getenv("VALDRIN_BENCH_CORPUS_MB")) read(env);
  constexpr std::string_view flag = "--corpus-mb=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(flag)) {
      read(arg.substr(flag.size()));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return mb;
}

}  // namespace valdrin::bench
