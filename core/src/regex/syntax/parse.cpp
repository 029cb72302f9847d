// The front end of the expression engine: reads a pattern into the parser's
// own tree (raw_tree.hpp) in one flat loop with explicit stacks for groups
// and classes, checks the nesting depth, then hands the tree to translate.cpp.
// It is the definition of what compiles. Tested by
// core/tests/regex/syntax/parse_test.cpp.
//
// What is accepted. The syntax of the linear-time engine family whose
// reference documents it (its 1.10 line), and nothing else:
// - Literals; `\` before any ASCII character that is neither a letter, a digit,
//   `<` nor `>` (so `\-`, `\ `, `\#` are literals); `\a \f \t \n \r \v`;
//   `\x7F`, `\x{...}`, `\u007F`, `\u{...}`, `\U0000007F`, `\U{...}` naming a
//   Unicode scalar value.
// - `.`, `^`, `$`, `\A`, `\z`, `\b`, `\B`, `\b{start}`, `\b{end}`,
//   `\b{start-half}`, `\b{end-half}`, `\<`, `\>`.
// - `\d \s \w` and their negations, `\pL`, `\p{...}`, `\P{...}` with the
//   loose names of the property lookup (`sc=`, `scx:`, `gc!=` ...).
// - Bracketed classes with ranges, `[^`, a leading `]` or `-` as literal,
//   nested classes, `&&` `--` `~~` (left to right, below union), ASCII
//   classes `[:alpha:]` and `[:^alpha:]` inside brackets.
// - Groups `(...)`, `(?:...)`, `(?P<n>...)`, `(?<n>...)` (a name starts with
//   `_` or a letter and goes on with letters, digits, `_ . [ ]`; names are
//   unique); flags `i m s U u R x` in `(?flags)` (until the end of the
//   enclosing group, later alternatives included) and `(?flags:...)`, `-`
//   clearing those after it (so `(?R)` is the CRLF flag, not recursion).
// - `|` with empty alternatives; `* + ? {n} {n,} {n,m}`, each with a lazy `?`;
//   a repetition may repeat a repetition (`a**`, `a{2}{3}`) or an assertion;
//   counts up to 2^32-1 (the compiled-size limit bounds them later).
// - Under `x`: white space and `#` comments are skipped everywhere outside
//   group names, including inside classes.
// What is refused, each with the reference's own error: look-around,
// back-references and octal (`\1`, `\0`), every other escape letter (`\K \G
// \Z \Q \E \C \X \R \h \e \k \g ...`), `(?>`, `(?#`, `(?|`, `(?P=`, verbs
// `(*...)` (a repetition with nothing to repeat), `a{,3}`, unclosed counts,
// groups and classes, `[]`, reversed ranges, unknown or repeated flags,
// unknown properties (`\p{L&}`, `\p{^L}`), nesting deeper than 250 (groups,
// repetitions, classes and also concatenations and alternations count, as
// in the reference), under `(?-u)` anything that could match a byte of
// invalid UTF-8 (`\xFF`, `.`, `[^a]`, `[\W]`) or a Unicode class, and more
// atoms than the compiled-size limit has room for (each literal, class, `.`
// and assertion compiles to at least one 32-byte instruction), refused as
// soon as the parser reaches the first one too many, so a huge pattern costs
// no more than one at the limit (atoms under a `{0}` count too).
#include "regex/syntax/parse.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "regex/syntax/raw_tree.hpp"
#include "regex/unicode/tables.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::core::regex::syntax {

namespace detail {

namespace {

// The texts of the errors, in the reference's wording where it has one.
constexpr std::array<std::string_view, 36> error_texts = {
    "pattern is not valid UTF-8",
    "invalid escape sequence found in character class",
    "invalid character class range, the start must be <= the end",
    "invalid range boundary, must be a literal",
    "unclosed character class",
    "decimal literal invalid",
    "hexadecimal literal empty",
    "hexadecimal literal is not a Unicode scalar value",
    "invalid hexadecimal digit",
    "incomplete escape sequence, reached end of pattern prematurely",
    "unrecognized escape sequence",
    "dangling flag negation operator",
    "duplicate flag",
    "flag negation operator repeated",
    "expected flag but got end of regex",
    "unrecognized flag",
    "duplicate capture group name",
    "empty capture group name",
    "invalid capture group character",
    "unclosed capture group name",
    "unclosed group",
    "unopened group",
    "exceeded the maximum number of nested parentheses/brackets (250)",
    "compiled regex exceeds size limit",
    "invalid repetition count range, the start must be <= the end",
    "repetition quantifier expects a valid decimal",
    "unclosed counted repetition",
    "repetition operator missing expression",
    "special word boundary assertion is either unclosed or contains an invalid character",
    "unrecognized special word boundary assertion, valid choices are: start, end, start-half "
    "or end-half",
    "found either the beginning of a special word boundary or a bounded repetition on a \\b "
    "with an opening brace, but no closing brace",
    "invalid Unicode character class",
    "backreferences are not supported",
    "look-around, including look-ahead and look-behind, is not supported",
    "Unicode not allowed here",
    "pattern can match invalid UTF-8",
};
// Each ErrorKind indexes this array directly in make_error, so the texts must stay in the enum's
// order with invalid_utf8 as the last kind; adding a kind without a text, or a text without a
// kind, fails to compile here.
static_assert(error_texts.size() == static_cast<std::size_t>(ErrorKind::invalid_utf8) + 1);
static_assert(regex::nest_limit == 250, "the nesting message names the limit");

// Maps the detailed kind to the coarse code callers see: only nesting, size and the two UTF-8
// kinds get their own codes, and every other kind, look-around and back-references included, is
// reported as a plain syntax error.
Error::Code code_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::nest_limit_exceeded:
      return Error::Code::nest_limit;
    case ErrorKind::size_limit_exceeded:
      return Error::Code::size_limit;
    case ErrorKind::pattern_not_utf8:
    case ErrorKind::invalid_utf8:
      return Error::Code::invalid_utf8;
    default:
      return Error::Code::syntax;
  }
}

}  // namespace

// Builds through the string overload, which sets the code to syntax, and only then overwrites the
// code, so the order of these two steps matters.
Error make_error(ErrorKind kind, Span span, std::string_view pattern) {
  Error e = make_error(std::string(error_texts[static_cast<std::size_t>(kind)]), span, pattern);
  e.code = code_of(kind);
  return e;
}

// The span is clamped into the pattern so the copied piece never reads out of range: offset is at
// most the pattern size and end lies between offset and the size. For example span {5, 3} on a
// 10-byte pattern gives offset 5 and an empty piece, and span {8, 40} gives the last two bytes.
Error make_error(std::string message, Span span, std::string_view pattern) {
  Error e;
  e.code = Error::Code::syntax;
  e.offset = std::min(span.start, pattern.size());
  const std::size_t end = std::clamp(span.end, e.offset, pattern.size());
  e.piece = std::string(pattern.substr(e.offset, end - e.offset));
  e.message = std::move(message);
  return e;
}

namespace {

// Characters with a syntactic role somewhere in the grammar, including the class-operator
// characters `&`, `-`, `~` and the verbose-mode `#`.
bool is_meta(char32_t c) {
  switch (c) {
    case '\\':
    case '.':
    case '+':
    case '*':
    case '?':
    case '(':
    case ')':
    case '|':
    case '[':
    case ']':
    case '{':
    case '}':
    case '^':
    case '$':
    case '#':
    case '&':
    case '-':
    case '~':
      return true;
    default:
      return false;
  }
}

// Escaping is allowed for every ASCII character but letters, digits and the
// two that spell word boundaries.
bool is_escapable(char32_t c) {
  if (is_meta(c)) return true;
  // Non-ASCII characters are never escapable, so a backslash before one ends as an unrecognized
  // escape in parse_escape.
  if (c >= 0x80) return false;
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return false;
  // `<` and `>` are kept out so that `\<` and `\>` reach the word-start and word-end assertions in
  // parse_escape.
  return c != '<' && c != '>';
}

bool is_hex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_white_space(char32_t c) {
  // ASCII white space is space plus tab, line feed, vertical tab, form feed and carriage return;
  // every other code point is tested against the Unicode white space set from the tables.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return unicode::white_space().contains(c);
}

// Exact, case-sensitive lookup by linear scan over the fourteen POSIX names; an unknown name
// yields nullopt, which makes maybe_parse_ascii_class rewind and read the text as ordinary class
// members.
std::optional<AsciiKind> ascii_kind(std::string_view name) {
  static constexpr std::pair<std::string_view, AsciiKind> names[] = {
      {"alnum", AsciiKind::alnum}, {"alpha", AsciiKind::alpha},   {"ascii", AsciiKind::ascii},
      {"blank", AsciiKind::blank}, {"cntrl", AsciiKind::cntrl},   {"digit", AsciiKind::digit},
      {"graph", AsciiKind::graph}, {"lower", AsciiKind::lower},   {"print", AsciiKind::print},
      {"punct", AsciiKind::punct}, {"space", AsciiKind::space},   {"upper", AsciiKind::upper},
      {"word", AsciiKind::word},   {"xdigit", AsciiKind::xdigit},
  };
  for (const auto& [n, k] : names) {
    if (n == name) return k;
  }
  return std::nullopt;
}

// An escape, literal or the like before it becomes a node or a class item.
struct Primitive {
  // Says which of the following fields matter: literal uses literal, assertion uses assertion,
  // perl uses perl and negated, unicode uses negated and property, and dot uses only span.
  enum class Kind : std::uint8_t { literal, assertion, dot, perl, unicode };
  Kind kind = Kind::literal;
  Span span;
  RawLiteral literal;
  RawAssertion assertion = RawAssertion::start_text;
  PerlKind perl = PerlKind::digit;
  bool negated = false;
  // The property name as written, e.g. `L` for `\pL` or `sc=Greek` for `\p{sc=Greek}`; it is not
  // looked up during parsing.
  std::string property;
};

// The items of the sequence being read; start is the byte offset where it began and becomes the
// span of the empty node when no items follow, as in `a|` or `()`.
struct Concat {
  std::size_t start = 0;
  std::vector<Index> items;
};

// An open group, or the alternatives read so far in the innermost group.
struct GroupState {
  // Selects the role of the frame: false for an open `(` group, true for the alternatives
  // collected inside the innermost group or at top level. An alternation frame sits directly on a
  // group frame or at the bottom of the stack, since push_alternate reuses a top frame that is
  // already an alternation.
  bool alternation = false;
  Concat concat;  // group: the concatenation before the group
  // Index of the group node, created at `(` and completed at `)`.
  Index group = 0;
  // The verbose flag in force before the group opened, restored when it closes, so an `x` set
  // inside the group ends with it.
  bool ignore_whitespace = false;
  std::vector<Index> branches;  // alternation
  // Start offset of the first alternative, used as the alternation node's span start.
  std::size_t alt_start = 0;
};

// Members read side by side in a class; start gives the zero-width span of an item built from an
// empty union, as on the right of `&&` in `[a&&]`.
struct ClassUnion {
  std::size_t start = 0;
  std::vector<Index> items;
};

// An open bracket, or an operator waiting for its right-hand side.
struct ClassState {
  // One frame type in two roles: an open bracket with the enclosing union saved in parent, or a
  // pending `&&`, `--` or `~~` whose left operand is lhs. At most one operator frame sits above
  // each open bracket, because pop_class_op folds any pending operator before a new one is pushed.
  bool op = false;
  ClassUnion parent;  // open: the union the bracket belongs to
  Span open_span;     // open: `[`, `[^` and leading literals
  bool negated = false;
  ClassOp kind = ClassOp::intersection;  // op
  Index lhs = 0;                         // op
};

// A single-use parser over one pattern: run validates UTF-8, parse reads the pattern left to right
// into tree_ with explicit stacks instead of recursion, and check_nesting walks the result. Every
// failure goes through fail, which records the error and returns false so each caller can return
// at once.
class Parser {
 public:
  explicit Parser(std::string_view pattern) : p_(pattern) {}

  // The UTF-8 check must come first: the decoding helpers read sequence lengths from lead bytes
  // alone and rely on valid input.
  std::expected<RawTree, Error> run() {
    if (const std::size_t bad = core::first_invalid_utf8(p_); bad != std::string_view::npos) {
      return std::unexpected(make_error(ErrorKind::pattern_not_utf8, {bad, bad}, p_));
    }
    if (!parse()) return std::unexpected(std::move(*error_));
    return std::move(tree_);
  }

 private:
  // --- position ---
  bool eof() const { return pos_ >= p_.size(); }
  // Length from the lead byte only, so i must sit at the start of a character; pos_ always does,
  // since it moves only by these lengths or past ASCII text. Example: 0x41 gives 1, 0xC3 gives 2,
  // 0xE2 gives 3, 0xF0 gives 4.
  std::size_t len_at(std::size_t i) const {
    const auto b = static_cast<unsigned char>(p_[i]);
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  }
  char32_t char_at(std::size_t i) const {
    const auto b = static_cast<unsigned char>(p_[i]);
    const std::size_t n = len_at(i);
    if (n == 1) return b;
    // Keeps the payload bits of the lead byte and appends six bits per continuation byte; for the
    // two bytes 0xC3 0xA9 that is (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(p_[i + k]) & 0x3F);
    return cp;
  }
  char32_t ch() const { return char_at(pos_); }
  Span span_char() const { return {pos_, pos_ + len_at(pos_)}; }
  Span here() const { return {pos_, pos_}; }
  // Advances one character and reports whether another follows, so false means the pattern is now
  // at its end; many callers use this to catch premature ends.
  bool bump() {
    if (eof()) return false;
    pos_ += len_at(pos_);
    return !eof();
  }
  bool bump_if(std::string_view s) {
    // Only ASCII strings are passed, so matching bytes keeps pos_ on a character boundary.
    if (p_.substr(pos_).starts_with(s)) {
      pos_ += s.size();
      return true;
    }
    return false;
  }
  // Skips white space and comments in verbose mode.
  void bump_space() {
    if (!ignore_ws_) return;
    while (!eof()) {
      const char32_t c = ch();
      if (is_white_space(c)) {
        bump();
      } else if (c == '#') {
        // A comment runs through the next newline, which is consumed too; an unterminated comment
        // runs to the end of the pattern.
        while (!eof()) {
          const char32_t d = ch();
          bump();
          if (d == '\n') break;
        }
      } else {
        break;
      }
    }
  }
  // Returns false when the pattern ends, either on the bump itself or after the skipped space and
  // comments.
  bool bump_and_bump_space() {
    if (!bump()) return false;
    bump_space();
    return !eof();
  }
  std::optional<char32_t> peek() const {
    if (eof()) return std::nullopt;
    const std::size_t next = pos_ + len_at(pos_);
    if (next >= p_.size()) return std::nullopt;
    return char_at(next);
  }
  // The next character after the current one, skipping verbose-mode space.
  std::optional<char32_t> peek_space() const {
    // Looks past the current character without moving, skipping verbose-mode space and comments
    // the same way bump_space does; used to decide whether a `-` in a class starts a range.
    if (!ignore_ws_) return peek();
    if (eof()) return std::nullopt;
    std::size_t i = pos_ + len_at(pos_);
    bool in_comment = false;
    while (i < p_.size()) {
      const char32_t c = char_at(i);
      if (in_comment) {
        if (c == '\n') in_comment = false;
      } else if (c == '#') {
        in_comment = true;
      } else if (!is_white_space(c)) {
        return c;
      }
      i += len_at(i);
    }
    return std::nullopt;
  }

  // Records the error and returns false so callers can write `return fail(...)`; run hands the
  // recorded error back.
  bool fail(ErrorKind kind, Span span) {
    error_ = make_error(kind, span, p_);
    return false;
  }

  // --- tree building ---
  Index add_node(RawNode n) {
    // Nodes and class items live in flat vectors and refer to each other by index, so the links
    // stay valid as the vectors grow.
    tree_.nodes.push_back(std::move(n));
    return static_cast<Index>(tree_.nodes.size() - 1);
  }
  Index add_item(ClassItem item) {
    tree_.items.push_back(std::move(item));
    return static_cast<Index>(tree_.items.size() - 1);
  }
  Index concat_into_node(Concat& c, std::size_t end) {
    // A one-item sequence collapses to that item; an empty one becomes an empty node from c.start
    // to end; otherwise a concat node whose span starts at its first item.
    if (c.items.size() == 1) return c.items.front();
    RawNode n;
    n.span = {c.start, end};
    if (c.items.empty()) {
      n.kind = RawNode::Kind::empty;
    } else {
      n.kind = RawNode::Kind::concat;
      n.span.start = tree_.nodes[c.items.front()].span.start;
      n.subs = std::move(c.items);
    }
    return add_node(std::move(n));
  }
  Index alternation_node(std::vector<Index> branches, std::size_t start, std::size_t end) {
    RawNode n;
    n.kind = RawNode::Kind::alternation;
    n.span = {start, end};
    n.subs = std::move(branches);
    return add_node(std::move(n));
  }

  // --- the main loop ---
  bool parse() {
    // The top-level sequence; entering a group saves it in the group's frame and starts a new one,
    // so concat always holds the innermost open sequence.
    Concat concat{pos_, {}};
    while (true) {
      bump_space();
      if (eof()) break;
      // Only structural characters are handled here; everything else, including `.`, `^`, `$`, `\`
      // and a lone `}` or `]`, is read as a primitive.
      switch (ch()) {
        case '(':
          if (!push_group(concat)) return false;
          break;
        case ')':
          if (!pop_group(concat)) return false;
          break;
        case '|':
          push_alternate(concat);
          break;
        case '[': {
          Index item = 0;
          if (!parse_set_class(item)) return false;
          RawNode n;
          n.kind = RawNode::Kind::bracket;
          n.span = tree_.items[item].span;
          n.class_item = item;
          const Span span = n.span;
          concat.items.push_back(add_node(std::move(n)));
          // Brackets and primitives are the only atoms counted; groups, flags and repetitions are
          // not, so `(a)*` counts one atom.
          if (!count_atom(span)) return false;
          break;
        }
        case '?':
          if (!parse_uncounted_repetition(concat, 0, 1)) return false;
          break;
        case '*':
          if (!parse_uncounted_repetition(concat, 0, std::nullopt)) return false;
          break;
        case '+':
          if (!parse_uncounted_repetition(concat, 1, std::nullopt)) return false;
          break;
        case '{':
          if (!parse_counted_repetition(concat)) return false;
          break;
        default: {
          Primitive prim;
          if (!parse_primitive(prim)) return false;
          const Span span = prim.span;
          concat.items.push_back(primitive_node(std::move(prim)));
          if (!count_atom(span)) return false;
          break;
        }
      }
    }
    // Frames still open at the end decide between the final alternation and an unclosed-group
    // error; the nesting check runs only on a complete tree.
    Index root = 0;
    if (!pop_group_end(concat, root)) return false;
    tree_.root = root;
    return check_nesting();
  }

  // Atoms compile to one instruction each at least, so more of them than
  // the size limit holds instructions can never compile.
  static constexpr std::size_t instruction_bytes = 32;
  // Example: with a size limit of 3200 bytes, max_atoms would be 100 and the 101st atom would
  // fail, reported at that atom's span.
  static constexpr std::size_t max_atoms = regex::size_limit / instruction_bytes;
  bool count_atom(Span span) {
    if (++atoms_ <= max_atoms) return true;
    return fail(ErrorKind::size_limit_exceeded, span);
  }

  Index primitive_node(Primitive prim) {
    // Copies just the fields that matter for the primitive's kind into a tree node; the span
    // carries over unchanged.
    RawNode n;
    n.span = prim.span;
    switch (prim.kind) {
      case Primitive::Kind::literal:
        n.kind = RawNode::Kind::literal;
        n.literal = prim.literal;
        break;
      case Primitive::Kind::assertion:
        n.kind = RawNode::Kind::assertion;
        n.assertion = prim.assertion;
        break;
      case Primitive::Kind::dot:
        n.kind = RawNode::Kind::dot;
        break;
      case Primitive::Kind::perl:
        n.kind = RawNode::Kind::perl;
        n.perl = prim.perl;
        n.negated = prim.negated;
        break;
      case Primitive::Kind::unicode:
        n.kind = RawNode::Kind::unicode;
        n.negated = prim.negated;
        n.property = std::move(prim.property);
        break;
    }
    return add_node(std::move(n));
  }

  // --- groups and alternation ---
  void push_alternate(Concat& concat) {
    // Ends the current alternative at the `|` and stores it as a branch, opening an alternation
    // frame when the innermost frame is a group or the stack is empty. In `a|b|c` the first `|`
    // pushes a frame with branch `a`, the second adds `b`, and `c` joins when the group or pattern
    // ends. The verbose flag is left untouched, so an earlier `(?x)` still holds in later
    // alternatives.
    const std::size_t end = pos_;
    if (!groups_.empty() && groups_.back().alternation) {
      groups_.back().branches.push_back(concat_into_node(concat, end));
    } else {
      GroupState alt;
      alt.alternation = true;
      // The alternation starts where the first alternative started, not at the `|`.
      alt.alt_start = concat.start;
      alt.branches.push_back(concat_into_node(concat, end));
      groups_.push_back(std::move(alt));
    }
    bump();
    concat = Concat{pos_, {}};
  }

  bool push_group(Concat& concat) {
    // For `(?flags)` this adds a flags node to the current sequence and returns without a frame;
    // every other form saves the outer sequence and verbose flag in a new frame and starts an
    // empty sequence for the contents.
    const Span open = span_char();
    bump();
    bump_space();
    // Look-around is recognised only in these exact spellings after `(` and any skipped verbose
    // space; other `(?` forms fall through to flag parsing, which rejects `(?>`, `(?#`, `(?|` and
    // `(?P=` as unrecognized flags.
    if (bump_if("?=") || bump_if("?!") || bump_if("?<=") || bump_if("?<!")) {
      return fail(ErrorKind::unsupported_look_around, {open.start, pos_});
    }
    const std::size_t inner = pos_;
    RawNode group;
    group.kind = RawNode::Kind::group;
    group.span = open;
    // `?P<` is tried before `?<`; `?<` cannot match `?<=` or `?<!` here because those already
    // failed above.
    bool named = bump_if("?P<");
    if (!named) named = bump_if("?<");
    if (named) {
      // Capture numbers follow the order of the opening parentheses, named and unnamed alike,
      // starting at one: in `(a)(?<n>b)(c)` the groups get 1, 2 and 3.
      group.capture_index = ++tree_.capture_count;
      if (!parse_capture_name(group.name)) return false;
    } else if (bump_if("?")) {
      if (eof()) return fail(ErrorKind::group_unclosed, open);
      FlagSet flags;
      bool any = false;
      if (!parse_flags(flags, any)) return false;
      // parse_flags stops only on `:` or `)`, so end is one of the two.
      const char32_t end = ch();
      bump();
      if (end == ')') {
        // An empty flag list such as `(?)` is refused with the repetition error at the position
        // after `(?`, while `(?:` with no flags goes on to open a group with no capture index
        // assigned.
        if (!any) return fail(ErrorKind::repetition_missing, {inner, inner});
        // The verbose flag takes effect at once for the rest of the enclosing group; it is not
        // saved here, so the enclosing group's `)` restores the value from before that group.
        if (flags.on & flag_x) ignore_ws_ = true;
        if (flags.off & flag_x) ignore_ws_ = false;
        RawNode n;
        n.kind = RawNode::Kind::flags;
        n.span = {open.start, pos_};
        n.flags = flags;
        concat.items.push_back(add_node(std::move(n)));
        return true;
      }
      group.flags = flags;
    } else {
      group.capture_index = ++tree_.capture_count;
    }
    GroupState state;
    state.concat = std::move(concat);
    // The saved value is the one before this group's own flags, so `(?x:...)` ends its verbose
    // mode at its `)`.
    state.ignore_whitespace = ignore_ws_;
    if (group.flags.on & flag_x) ignore_ws_ = true;
    if (group.flags.off & flag_x) ignore_ws_ = false;
    state.group = add_node(std::move(group));
    groups_.push_back(std::move(state));
    concat = Concat{pos_, {}};
    return true;
  }

  bool parse_capture_name(std::string& name) {
    // Reads the name byte for byte up to `>`, with no verbose-mode skipping. `(?<a1>x)` gives
    // `a1`; `(?<>x)` is empty, `(?<1a>x)` fails at `1`, and a second `(?<a1>` anywhere in the
    // pattern fails as a duplicate.
    if (eof()) return fail(ErrorKind::group_name_unexpected_eof, here());
    const std::size_t start = pos_;
    while (true) {
      const char32_t c = ch();
      if (c == '>') break;
      if (!is_capture_char(c, pos_ == start))
        return fail(ErrorKind::group_name_invalid, span_char());
      // If the name runs to the end, bump returns false, the loop stops and the end check below
      // reports the unclosed name.
      if (!bump()) break;
    }
    const std::size_t end = pos_;
    if (eof()) return fail(ErrorKind::group_name_unexpected_eof, here());
    bump();
    if (end == start) return fail(ErrorKind::group_name_empty, {start, start});
    name = std::string(p_.substr(start, end - start));
    if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
      return fail(ErrorKind::group_name_duplicate, {start, end});
    }
    names_.push_back(name);
    return true;
  }

  bool is_capture_char(char32_t c, bool first) {
    // ASCII follows a fixed rule; beyond ASCII a character must have the Alphabetic property or,
    // after the first position, the N property. Both sets are looked up once on first need and
    // cached; a failed lookup leaves an empty set.
    if (c == '_') return true;
    if (c < 0x80) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (first) return letter;
      return letter || (c >= '0' && c <= '9') || c == '.' || c == '[' || c == ']';
    }
    if (!alphabetic_) {
      auto a = unicode::lookup_property("Alphabetic");
      auto n = unicode::lookup_property("N");
      alphabetic_ = a ? std::move(a->set) : CodePointSet();
      numeric_ = n ? std::move(n->set) : CodePointSet();
    }
    if (alphabetic_->contains(c)) return true;
    return !first && numeric_.contains(c);
  }

  bool parse_flags(FlagSet& flags, bool& any) {
    // Reads letters until `:` or `)`, putting those after `-` into off and the others into on;
    // each letter may occur once per group whether set or cleared, and `-` once. `(?i-sx)` gives
    // on = i, off = s|x; `(?i-)` fails as dangling; `(?ii)` and `(?i-i)` fail as duplicates. A
    // lone `-` also sets any, so `(?-)` reaches the dangling check, not the empty-flags error.
    std::uint8_t seen = 0;
    bool negation = false;
    std::optional<Span> dangling;
    // The caller guarantees a character here; the bump at the end of each pass stops the loop with
    // an error before it can read past the end.
    while (ch() != ':' && ch() != ')') {
      if (ch() == '-') {
        if (negation) return fail(ErrorKind::flag_repeated_negation, span_char());
        negation = true;
        any = true;
        dangling = span_char();
      } else {
        std::uint8_t bit = 0;
        switch (ch()) {
          case 'i':
            bit = flag_i;
            break;
          case 'm':
            bit = flag_m;
            break;
          case 's':
            bit = flag_s;
            break;
          case 'U':
            bit = flag_U;
            break;
          case 'u':
            bit = flag_u;
            break;
          case 'R':
            bit = flag_R;
            break;
          case 'x':
            bit = flag_x;
            break;
          default:
            return fail(ErrorKind::flag_unrecognized, span_char());
        }
        if (seen & bit) return fail(ErrorKind::flag_duplicate, span_char());
        seen |= bit;
        any = true;
        dangling.reset();
        if (negation) {
          flags.off |= bit;
        } else {
          flags.on |= bit;
        }
      }
      if (!bump()) return fail(ErrorKind::flag_unexpected_eof, here());
    }
    if (dangling) return fail(ErrorKind::flag_dangling_negation, *dangling);
    return true;
  }

  bool pop_group(Concat& concat) {
    // Closes the innermost group at `)`. A top alternation frame is taken off first, and the frame
    // below must then be a group; otherwise the `)` has no opener, as in `a|b)`. The contents
    // become the group's only sub-node, its span is widened to include `)`, and the outer sequence
    // resumes with the group appended.
    const Span close = span_char();
    if (groups_.empty()) return fail(ErrorKind::group_unopened, close);
    std::optional<GroupState> alt;
    if (groups_.back().alternation) {
      alt = std::move(groups_.back());
      groups_.pop_back();
      if (groups_.empty() || groups_.back().alternation) {
        return fail(ErrorKind::group_unopened, close);
      }
    }
    GroupState state = std::move(groups_.back());
    groups_.pop_back();
    // Restoring here ends any verbose mode that began inside the group, whether by `(?x:` or by
    // `(?x)` within it.
    ignore_ws_ = state.ignore_whitespace;
    const std::size_t end = pos_;
    bump();
    Index sub = concat_into_node(concat, end);
    if (alt) {
      alt->branches.push_back(sub);
      sub = alternation_node(std::move(alt->branches), alt->alt_start, end);
    }
    RawNode& group = tree_.nodes[state.group];
    group.span.end = pos_;
    group.subs = {sub};
    concat = std::move(state.concat);
    concat.items.push_back(state.group);
    return true;
  }

  bool pop_group_end(Concat& concat, Index& root) {
    // At the end of the pattern only a bottom alternation frame may remain; an open group is
    // reported at its `(`. The remaining sequence becomes the last branch, or the root itself when
    // no `|` appeared.
    const std::size_t end = pos_;
    if (groups_.empty()) {
      root = concat_into_node(concat, end);
      return true;
    }
    GroupState top = std::move(groups_.back());
    groups_.pop_back();
    if (!top.alternation) return fail(ErrorKind::group_unclosed, tree_.nodes[top.group].span);
    if (!groups_.empty()) {
      return fail(ErrorKind::group_unclosed, tree_.nodes[groups_.back().group].span);
    }
    top.branches.push_back(concat_into_node(concat, end));
    root = alternation_node(std::move(top.branches), top.alt_start, end);
    return true;
  }

  // --- repetitions ---
  bool pop_repeatable(Concat& concat, Index& sub) {
    // The operand is the last item of the sequence; nothing before the operator, as in `*a`, `a|*`
    // or `(*`, or a flags node, as in `(?i)*`, is refused. Any other node may be repeated, so
    // `a**` and `^*` are accepted.
    if (concat.items.empty()) return fail(ErrorKind::repetition_missing, span_char());
    sub = concat.items.back();
    const RawNode::Kind k = tree_.nodes[sub].kind;
    if (k == RawNode::Kind::empty || k == RawNode::Kind::flags) {
      return fail(ErrorKind::repetition_missing, span_char());
    }
    concat.items.pop_back();
    return true;
  }

  bool parse_uncounted_repetition(Concat& concat, std::uint32_t min,
                                  std::optional<std::uint32_t> max) {
    Index sub = 0;
    if (!pop_repeatable(concat, sub)) return false;
    bool greedy = true;
    // bump is false at the end of the pattern, so no `?` is read there; the lazy `?` must follow
    // the operator directly, so under `x` the text `a* ?` is `a*` made optional.
    if (bump() && ch() == '?') {
      greedy = false;
      bump();
    }
    concat.items.push_back(repetition_node(sub, min, max, greedy));
    return true;
  }

  Index repetition_node(Index sub, std::uint32_t min, std::optional<std::uint32_t> max, bool greedy,
                        bool counted = false) {
    RawNode n;
    n.kind = RawNode::Kind::repetition;
    // The node spans from its operand's start to the current position, which is after any lazy
    // `?`; counted marks the `{...}` form.
    n.span = {tree_.nodes[sub].span.start, pos_};
    n.min = min;
    n.max = max;
    n.greedy = greedy;
    n.counted = counted;
    n.subs = {sub};
    return add_node(std::move(n));
  }

  bool parse_counted_repetition(Concat& concat) {
    // Reads `{lo}`, `{lo,}` or `{lo,hi}`: `a{2,5}?` gives min 2, max 5, lazy; `a{3}` gives min =
    // max = 3; `a{3,}` leaves max empty; `a{,3}` fails for lack of a first decimal, and `a{5,2}`
    // fails the order check over the whole count including any lazy `?`.
    const std::size_t start = pos_;
    Index sub = 0;
    if (!pop_repeatable(concat, sub)) return false;
    if (!bump_and_bump_space()) return fail(ErrorKind::repetition_count_unclosed, {start, pos_});
    std::uint32_t lo = 0;
    if (!parse_decimal(lo)) return false;
    std::optional<std::uint32_t> hi = lo;
    if (eof()) return fail(ErrorKind::repetition_count_unclosed, {start, pos_});
    if (ch() == ',') {
      if (!bump_and_bump_space()) return fail(ErrorKind::repetition_count_unclosed, {start, pos_});
      // A `}` right after the comma, or after verbose-mode space, marks the open-ended form.
      if (ch() != '}') {
        std::uint32_t n = 0;
        if (!parse_decimal(n)) return false;
        hi = n;
      } else {
        hi.reset();
      }
    }
    if (eof() || ch() != '}') return fail(ErrorKind::repetition_count_unclosed, {start, pos_});
    bool greedy = true;
    // Unlike the uncounted operators, verbose-mode space may separate `}` from the lazy `?`.
    if (bump_and_bump_space() && ch() == '?') {
      greedy = false;
      bump();
    }
    if (hi && lo > *hi) return fail(ErrorKind::repetition_count_invalid, {start, pos_});
    concat.items.push_back(repetition_node(sub, lo, hi, greedy, true));
    return true;
  }

  // White space around the digits is allowed in every mode, as there.
  bool parse_decimal(std::uint32_t& out) {
    while (!eof() && is_white_space(ch())) bump();
    // Between digits only verbose-mode space is skipped, while around them any white space is: `{
    // 3 }` is accepted in every mode, and `{3 4}` reads 34 under `x` but is unclosed otherwise.
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    bool overflow = false;
    bool digits = false;
    while (!eof() && ch() >= '0' && ch() <= '9') {
      digits = true;
      value = value * 10 + (ch() - '0');
      // Past 2^32-1 the remaining digits are still consumed so the error span covers the whole
      // number, and zeroing stops the accumulator from wrapping: 4294967295 is accepted,
      // 4294967296 fails as an invalid decimal.
      if (value > std::numeric_limits<std::uint32_t>::max()) overflow = true, value = 0;
      bump_and_bump_space();
    }
    const Span span{start, pos_};
    while (!eof() && is_white_space(ch())) bump_and_bump_space();
    // An empty count, as in `{}` or `{,3}`, is reported before any overflow.
    if (!digits) return fail(ErrorKind::repetition_count_decimal_empty, span);
    if (overflow) return fail(ErrorKind::decimal_invalid, span);
    out = static_cast<std::uint32_t>(value);
    return true;
  }

  // --- primitives and escapes ---
  bool parse_primitive(Primitive& prim) {
    // Outside escapes only `.`, `^` and `$` are special here; every other character reaching this
    // point is a literal of itself.
    const char32_t c = ch();
    if (c == '\\') return parse_escape(prim);
    prim.span = span_char();
    bump();
    switch (c) {
      case '.':
        prim.kind = Primitive::Kind::dot;
        break;
      case '^':
        prim.kind = Primitive::Kind::assertion;
        prim.assertion = RawAssertion::start_line;
        break;
      case '$':
        prim.kind = Primitive::Kind::assertion;
        prim.assertion = RawAssertion::end_line;
        break;
      default:
        prim.kind = Primitive::Kind::literal;
        prim.literal = {c, false, prim.span};
        break;
    }
    return true;
  }

  bool parse_escape(Primitive& prim) {
    // Shared by the main loop and by classes, whose callers decide which primitive kinds they
    // accept. The order of tests matters: digits are refused first, then the multi-character
    // escapes are read, then escapable punctuation, so letters, `<` and `>` reach the switch.
    const std::size_t start = pos_;
    if (!bump()) return fail(ErrorKind::escape_unexpected_eof, {start, pos_});
    const char32_t c = ch();
    // `\0` through `\9` are all refused as back-references, octal included; the span takes the
    // backslash and one digit.
    if (c >= '0' && c <= '9') {
      return fail(ErrorKind::unsupported_backreference, {start, pos_ + 1});
    }
    if (c == 'x' || c == 'u' || c == 'U') {
      if (!parse_hex(prim.literal)) return false;
      prim.kind = Primitive::Kind::literal;
      prim.span = {start, pos_};
      prim.literal.span = prim.span;
      return true;
    }
    if (c == 'p' || c == 'P') {
      if (!parse_unicode_class(prim)) return false;
      prim.span = {start, pos_};
      return true;
    }
    if (c == 'd' || c == 's' || c == 'w' || c == 'D' || c == 'S' || c == 'W') {
      bump();
      prim.kind = Primitive::Kind::perl;
      prim.span = {start, pos_};
      prim.negated = c == 'D' || c == 'S' || c == 'W';
      prim.perl = (c == 'd' || c == 'D')   ? PerlKind::digit
                  : (c == 's' || c == 'S') ? PerlKind::space
                                           : PerlKind::word;
      return true;
    }
    bump();
    // For one-character escapes the span covers the backslash and that character; `\b{...}` widens
    // it below.
    prim.span = {start, pos_};
    auto literal = [&](char32_t cp) {
      prim.kind = Primitive::Kind::literal;
      prim.literal = {cp, false, prim.span};
      return true;
    };
    auto assertion = [&](RawAssertion a) {
      prim.kind = Primitive::Kind::assertion;
      prim.assertion = a;
      return true;
    };
    if (is_escapable(c)) return literal(c);
    switch (c) {
      case 'a':
        return literal(0x07);
      case 'f':
        return literal(0x0C);
      case 't':
        return literal('\t');
      case 'n':
        return literal('\n');
      case 'r':
        return literal('\r');
      case 'v':
        return literal(0x0B);
      case 'A':
        return assertion(RawAssertion::start_text);
      case 'z':
        return assertion(RawAssertion::end_text);
      case 'B':
        return assertion(RawAssertion::not_word_boundary);
      case '<':
        return assertion(RawAssertion::word_start);
      case '>':
        return assertion(RawAssertion::word_end);
      case 'b': {
        prim.kind = Primitive::Kind::assertion;
        prim.assertion = RawAssertion::word_boundary;
        // A `{` after `\b` is either a boundary name or a count; parse_special_word_boundary
        // leaves the position at `{` in the second case, and the main loop then reads the count as
        // a repetition of `\b`.
        if (!eof() && ch() == '{') {
          if (!parse_special_word_boundary(start, prim.assertion)) return false;
          prim.span.end = pos_;
        }
        return true;
      }
      default:
        // Remaining letters such as `\K`, `\G` or `\Z` end here.
        return fail(ErrorKind::escape_unrecognized, prim.span);
    }
  }

  // After `\b` at `{`: `\b{start}` and the like, or (leaving the position at
  // `{`) a counted repetition of `\b`.
  bool parse_special_word_boundary(std::size_t wb_start, RawAssertion& kind) {
    // Names may contain only letters and `-`, with verbose-mode space skipped between them:
    // `\b{start}` gives word_start, `\b{3}` rewinds to become `\b` repeated three times, `\b{st
    // art}` is unclosed unless `x` is on, and `\b{foo}` is unrecognized over the span of `foo`.
    auto valid = [](char32_t c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    };
    const std::size_t start = pos_;
    if (!bump_and_bump_space()) {
      return fail(ErrorKind::special_word_or_repetition_unexpected_eof, {wb_start, pos_});
    }
    const std::size_t contents = pos_;
    if (!valid(ch())) {
      pos_ = start;
      return true;
    }
    std::string name;
    while (!eof() && valid(ch())) {
      name.push_back(static_cast<char>(ch()));
      bump_and_bump_space();
    }
    if (eof() || ch() != '}') return fail(ErrorKind::special_word_boundary_unclosed, {start, pos_});
    const std::size_t end = pos_;
    bump();
    if (name == "start") {
      kind = RawAssertion::word_start;
    } else if (name == "end") {
      kind = RawAssertion::word_end;
    } else if (name == "start-half") {
      kind = RawAssertion::word_start_half;
    } else if (name == "end-half") {
      kind = RawAssertion::word_end_half;
    } else {
      return fail(ErrorKind::special_word_boundary_unrecognized, {contents, end});
    }
    return true;
  }

  bool parse_hex(RawLiteral& lit) {
    const char32_t kind = ch();
    const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : 8;
    if (!bump_and_bump_space()) return fail(ErrorKind::escape_unexpected_eof, here());
    std::uint64_t value = 0;
    bool overflow = false;
    Span span;
    if (ch() == '{') {
      const std::size_t brace = pos_;
      const std::size_t start = pos_ + 1;
      bool any = false;
      while (bump_and_bump_space() && ch() != '}') {
        if (!is_hex(ch())) return fail(ErrorKind::escape_hex_invalid_digit, span_char());
        any = true;
        value = value * 16 + hex_value(ch());
        // Clamping to 0x110000 stops a long digit string from wrapping the accumulator while still
        // failing the range check below.
        if (value > 0x10FFFF) overflow = true, value = 0x110000;
      }
      if (eof()) return fail(ErrorKind::escape_unexpected_eof, {brace, pos_});
      const std::size_t end = pos_;
      bump_and_bump_space();
      if (!any) return fail(ErrorKind::escape_hex_empty, {brace, pos_});
      span = {start, end};
      lit.byte_escape = false;
    } else {
      const std::size_t start = pos_;
      for (std::size_t i = 0; i < digits; ++i) {
        if (i > 0 && !bump_and_bump_space()) return fail(ErrorKind::escape_unexpected_eof, here());
        if (!is_hex(ch())) return fail(ErrorKind::escape_hex_invalid_digit, span_char());
        value = value * 16 + hex_value(ch());
      }
      bump_and_bump_space();
      span = {start, pos_};
      lit.byte_escape = kind == 'x';
    }
    // Surrogates 0xD800 to 0xDFFF are refused like values above 0x10FFFF, so each accepted literal
    // is a Unicode scalar value.
    if (overflow || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return fail(ErrorKind::escape_hex_invalid, span);
    }
    lit.cp = static_cast<char32_t>(value);
    return true;
  }

  static std::uint32_t hex_value(char32_t c) {
    // The caller has already checked the digit with is_hex.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  }

  bool parse_unicode_class(Primitive& prim) {
    // `\P` sets negated; the name is taken verbatim, one character as in `\pL` or everything up to
    // `}` as in `\p{Greek}`, with verbose-mode space inside the braces skipped.
    prim.kind = Primitive::Kind::unicode;
    prim.negated = ch() == 'P';
    if (!bump_and_bump_space()) return fail(ErrorKind::escape_unexpected_eof, here());
    if (ch() == '{') {
      std::string name;
      while (bump_and_bump_space() && ch() != '}') {
        const std::size_t n = len_at(pos_);
        name.append(p_.substr(pos_, n));
      }
      if (eof()) return fail(ErrorKind::escape_unexpected_eof, here());
      bump();
      prim.property = std::move(name);
      return true;
    }
    // A backslash cannot serve as a one-character property name, so `\p\` is refused here.
    if (ch() == '\\') return fail(ErrorKind::unicode_class_invalid, span_char());
    prim.property = std::string(p_.substr(pos_, len_at(pos_)));
    bump_and_bump_space();
    return true;
  }

  // --- bracketed classes ---
  bool unclosed_class() {
    // Reports the innermost open bracket, skipping pending operator frames, so the error points at
    // the `[` that was never closed.
    for (auto it = classes_.rbegin(); it != classes_.rend(); ++it) {
      if (!it->op) return fail(ErrorKind::class_unclosed, it->open_span);
    }
    return fail(ErrorKind::class_unclosed, here());
  }

  Index union_into_item(ClassUnion& u) {
    // Like concat_into_node: one item stands alone, several become a union spanning first to last,
    // and none gives an item with a zero-width span at u.start.
    if (u.items.size() == 1) return u.items.front();
    ClassItem item;
    item.span = {u.start, u.start};
    if (!u.items.empty()) {
      item.kind = ClassItem::Kind::union_of;
      item.span = {tree_.items[u.items.front()].span.start, tree_.items[u.items.back()].span.end};
      item.items = std::move(u.items);
    }
    return add_item(std::move(item));
  }

  // Folds a pending operator, if any, with its right-hand side.
  Index pop_class_op(Index rhs) {
    // Operators are left-associative and bind below union: in `[ab&&c--d]` the union `ab` is the
    // left side of `&&`, and at `--` the pending `&&` is folded first, giving ((ab && c) -- d).
    if (classes_.empty() || !classes_.back().op) return rhs;
    ClassState op = std::move(classes_.back());
    classes_.pop_back();
    ClassItem item;
    item.kind = ClassItem::Kind::binary_op;
    item.op = op.kind;
    item.span = {tree_.items[op.lhs].span.start, tree_.items[rhs].span.end};
    item.items = {op.lhs, rhs};
    return add_item(std::move(item));
  }

  bool parse_set_class(Index& out) {
    // Called at the outermost `[`; reads until its matching `]`, keeping nested brackets and
    // operators on classes_, and returns the index of the outermost bracketed item.
    ClassUnion u{pos_, {}};
    while (true) {
      bump_space();
      if (eof()) return unclosed_class();
      const char32_t c = ch();
      if (c == '[') {
        // `[:name:]` is tried only inside a bracket, so a top-level `[:alpha:]` is an ordinary
        // class of those characters.
        if (!classes_.empty()) {
          if (std::optional<Index> ascii = maybe_parse_ascii_class()) {
            u.items.push_back(*ascii);
            continue;
          }
        }
        if (!push_class_open(u)) return false;
      } else if (c == ']') {
        // pop_class_op removes the one operator frame that can sit above the open bracket, so
        // back() is then that bracket's frame.
        Index set = pop_class_op(union_into_item(u));
        ClassState open = std::move(classes_.back());
        classes_.pop_back();
        bump();
        ClassItem bracket;
        bracket.kind = ClassItem::Kind::bracketed;
        bracket.span = {open.open_span.start, pos_};
        bracket.negated = open.negated;
        bracket.items = {set};
        const Index b = add_item(std::move(bracket));
        if (classes_.empty()) {
          out = b;
          return true;
        }
        // Back in the enclosing bracket, its union resumes with the nested bracket as one more
        // member.
        u = std::move(open.parent);
        u.items.push_back(b);
      } else if ((c == '&' || c == '-' || c == '~') && peek() == c) {
        // Both characters are ASCII, so stepping two bytes keeps pos_ on a character boundary.
        pos_ += 2;
        const ClassOp kind = c == '&'   ? ClassOp::intersection
                             : c == '-' ? ClassOp::difference
                                        : ClassOp::symmetric_difference;
        const Index lhs = pop_class_op(union_into_item(u));
        ClassState op;
        op.op = true;
        op.kind = kind;
        op.lhs = lhs;
        classes_.push_back(std::move(op));
        u = ClassUnion{pos_, {}};
      } else {
        Index item = 0;
        if (!parse_set_class_range(item)) return false;
        u.items.push_back(item);
      }
    }
  }

  bool push_class_open(ClassUnion& parent) {
    // After `[` and an optional `^`, leading `-` characters and then, only if there were none, one
    // leading `]` are literals: `[]a]` holds `]` and `a`, `[^-a]` holds `-` and `a`, and `[]` is
    // unclosed because its `]` is a literal.
    const std::size_t start = pos_;
    if (!bump_and_bump_space()) return fail(ErrorKind::class_unclosed, {start, pos_});
    bool negated = false;
    if (ch() == '^') {
      negated = true;
      if (!bump_and_bump_space()) return fail(ErrorKind::class_unclosed, {start, pos_});
    }
    ClassUnion nested{pos_, {}};
    while (ch() == '-') {
      nested.items.push_back(literal_item(span_char(), '-'));
      if (!bump_and_bump_space()) return fail(ErrorKind::class_unclosed, {start, start});
    }
    if (nested.items.empty() && ch() == ']') {
      nested.items.push_back(literal_item(span_char(), ']'));
      if (!bump_and_bump_space()) return fail(ErrorKind::class_unclosed, {start, pos_});
    }
    ClassState open;
    open.parent = std::move(parent);
    open.open_span = {start, pos_};
    open.negated = negated;
    classes_.push_back(std::move(open));
    // The caller's union is swapped for the new bracket's contents; the saved copy in the frame
    // comes back at its `]`.
    parent = std::move(nested);
    return true;
  }

  Index literal_item(Span span, char32_t c) {
    ClassItem item;
    item.kind = ClassItem::Kind::literal;
    item.span = span;
    item.lo = {c, false, span};
    return add_item(std::move(item));
  }

  std::optional<Index> maybe_parse_ascii_class() {
    // Tries `[:name:]` or `[:^name:]` at a `[`; on any mismatch, an unknown name included, it
    // rewinds to the `[` and returns nullopt so the caller opens a nested class instead. No
    // verbose-mode space is skipped inside.
    const std::size_t start = pos_;
    auto reset = [&] {
      pos_ = start;
      return std::nullopt;
    };
    if (!bump() || ch() != ':') return reset();
    if (!bump()) return reset();
    bool negated = false;
    if (ch() == '^') {
      negated = true;
      if (!bump()) return reset();
    }
    const std::size_t name_start = pos_;
    // Scans to the next `:`, which ends the name.
    while (ch() != ':' && bump()) {
    }
    if (eof()) return reset();
    const std::string_view name = p_.substr(name_start, pos_ - name_start);
    if (!bump_if(":]")) return reset();
    const std::optional<AsciiKind> kind = ascii_kind(name);
    if (!kind) return reset();
    ClassItem item;
    item.kind = ClassItem::Kind::ascii;
    item.span = {start, pos_};
    item.ascii = *kind;
    item.negated = negated;
    return add_item(std::move(item));
  }

  bool parse_set_class_range(Index& out) {
    // Reads one member, then a range if a `-` follows that is not just before `]` or another `-`:
    // `[a-z]` is one range, `[a-]` is `a` and `-`, `[a--b]` is `a` and then a difference, `[z-a]`
    // fails as reversed, `[\d-z]` fails because a range end must be a literal.
    Primitive first;
    if (!parse_set_class_item(first)) return false;
    bump_space();
    if (eof()) return unclosed_class();
    if (ch() != '-' || peek_space() == U']' || peek_space() == U'-') {
      return into_class_item(std::move(first), out);
    }
    if (!bump_and_bump_space()) return unclosed_class();
    Primitive second;
    if (!parse_set_class_item(second)) return false;
    // Both ends are read before either is checked, so an error inside the second end is reported
    // first.
    if (first.kind != Primitive::Kind::literal) {
      return fail(ErrorKind::class_range_literal, first.span);
    }
    if (second.kind != Primitive::Kind::literal) {
      return fail(ErrorKind::class_range_literal, second.span);
    }
    const Span span{first.span.start, second.span.end};
    if (first.literal.cp > second.literal.cp) return fail(ErrorKind::class_range_invalid, span);
    ClassItem item;
    item.kind = ClassItem::Kind::range;
    item.span = span;
    item.lo = first.literal;
    item.hi = second.literal;
    out = add_item(std::move(item));
    return true;
  }

  bool parse_set_class_item(Primitive& prim) {
    // Inside a class each unescaped character not handled by parse_set_class is a literal,
    // including `.`, `^`, `$` and `(`.
    if (ch() == '\\') return parse_escape(prim);
    prim.kind = Primitive::Kind::literal;
    prim.span = span_char();
    prim.literal = {ch(), false, prim.span};
    bump();
    return true;
  }

  bool into_class_item(Primitive prim, Index& out) {
    // Only literals, Perl classes and properties can be members; an assertion escape such as
    // `[\A]` or `[\b]` fails here.
    ClassItem item;
    item.span = prim.span;
    switch (prim.kind) {
      case Primitive::Kind::literal:
        item.kind = ClassItem::Kind::literal;
        item.lo = prim.literal;
        break;
      case Primitive::Kind::perl:
        item.kind = ClassItem::Kind::perl;
        item.perl = prim.perl;
        item.negated = prim.negated;
        break;
      case Primitive::Kind::unicode:
        item.kind = ClassItem::Kind::unicode;
        item.negated = prim.negated;
        item.property = std::move(prim.property);
        break;
      default:
        return fail(ErrorKind::class_escape_invalid, prim.span);
    }
    out = add_item(std::move(item));
    return true;
  }

  // --- nesting ---
  // Depth as the reference counts it: groups, repetitions, concatenations,
  // alternations, brackets, class unions and class operators each add one.
  // Walked with an explicit stack; the first node past the limit in
  // depth-first order is reported.
  bool check_nesting() {
    struct Visit {
      bool item;
      Index index;
      std::size_t depth;
    };
    // Walks from the root at depth 0; each counted node or item adds one for itself and everything
    // below it. Example: 251 nested groups around one literal fail at the innermost group, which
    // reaches depth 251.
    std::vector<Visit> stack{{false, tree_.root, 0}};
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      std::size_t depth = v.depth;
      if (!v.item) {
        const RawNode& n = tree_.nodes[v.index];
        switch (n.kind) {
          case RawNode::Kind::bracket:
          case RawNode::Kind::repetition:
          case RawNode::Kind::group:
          case RawNode::Kind::concat:
          case RawNode::Kind::alternation:
            if (++depth > regex::nest_limit) return fail(ErrorKind::nest_limit_exceeded, n.span);
            break;
          default:
            break;
        }
        if (n.kind == RawNode::Kind::bracket) {
          // A bracket node continues with the set inside its bracketed item, so the outermost
          // bracket is counted once, by its node, and not again as an item.
          stack.push_back({true, tree_.items[n.class_item].items.front(), depth});
        }
        // Children are pushed in reverse so they are visited left to right, making the reported
        // node the first too deep in pattern order.
        for (auto it = n.subs.rbegin(); it != n.subs.rend(); ++it) {
          stack.push_back({false, *it, depth});
        }
      } else {
        const ClassItem& item = tree_.items[v.index];
        switch (item.kind) {
          case ClassItem::Kind::bracketed:
          case ClassItem::Kind::union_of:
          case ClassItem::Kind::binary_op:
            if (++depth > regex::nest_limit) {
              return fail(ErrorKind::nest_limit_exceeded, item.span);
            }
            break;
          default:
            break;
        }
        for (auto it = item.items.rbegin(); it != item.items.rend(); ++it) {
          stack.push_back({true, *it, depth});
        }
      }
    }
    return true;
  }

  // The pattern is viewed, not owned, so it must outlive the parser.
  std::string_view p_;
  // Byte offset into p_, always at the start of a character or at the end.
  std::size_t pos_ = 0;
  std::size_t atoms_ = 0;
  // The verbose flag currently in force; group frames save and restore it.
  bool ignore_ws_ = false;
  RawTree tree_;
  std::vector<GroupState> groups_;
  std::vector<ClassState> classes_;
  // Every capture name so far, searched for duplicates.
  std::vector<std::string> names_;
  // Filled on the first non-ASCII name character together with numeric_, so its has_value also
  // tells whether numeric_ is ready.
  std::optional<CodePointSet> alphabetic_;
  CodePointSet numeric_;
  std::optional<Error> error_;
};

}  // namespace

}  // namespace detail

std::expected<Ast, Error> parse(std::string_view pattern) {
  // Parses into the raw tree, then hands it with the pattern to translate; an error from either
  // stage is passed on to the caller.
  auto tree = detail::Parser(pattern).run();
  if (!tree) return std::unexpected(std::move(tree.error()));
  return detail::translate(*tree, pattern);
}

}  // namespace valdrin::core::regex::syntax
