import { describe, expect, it } from 'vitest';
import { explainPattern } from '../src/explain';

const explain = (p: string) => explainPattern(p, 300);
const pairs = (p: string) => explain(p).map((e) => [e.token, e.description]);

describe('explainPattern', () => {
  it('explains the example pattern in five tokens', () => {
    expect(pairs('[A-Z]{4}-\\d{4}')).toEqual([
      ['[A-Z]', 'Character class — matches any one character in: A-Z'],
      ['{4}', 'Quantifier — Exactly 4 of the preceding item (greedy)'],
      ['-', 'Matches the literal character "-"'],
      ['\\d', 'Any digit (0-9)'],
      ['{4}', 'Quantifier — Exactly 4 of the preceding item (greedy)'],
    ]);
  });

  it.each([
    // escapes
    ['\\', '\\', 'Trailing backslash (incomplete escape)'],
    ['\\1', '\\1', 'Backreference to capture group 1'],
    ['\\b', '\\b', 'Word boundary — the edge between a word character and a non-word character'],
    ['\\0', '\\0', 'Null character'],
    ['\\.', '\\.', 'Escaped literal character "."'],
    // classes
    ['[^abc]', '[^abc]', 'Negated character class — matches any character NOT in: abc'],
    ['[]a]', '[]a]', 'Character class — matches any one character in: ]a'],
    ['[^]a]', '[^]a]', 'Negated character class — matches any character NOT in: ]a'],
    ['[a\\]b]', '[a\\]b]', 'Character class — matches any one character in: a\\]b'],
    ['[abc', '[abc', 'Character class — matches any one character in: abc'],
    ['[^', '[^', 'Negated character class — matches any character NOT in: (empty)'],
    // groups
    ['(?:', '(?:', 'Start of a non-capturing group'],
    ['(?=', '(?=', "Start of a positive lookahead — must be followed by this, but it isn't consumed"],
    ['(?!', '(?!', 'Start of a negative lookahead — must NOT be followed by this'],
    ['(?<=', '(?<=', "Start of a positive lookbehind — must be preceded by this, but it isn't consumed"],
    ['(?<!', '(?<!', 'Start of a negative lookbehind — must NOT be preceded by this'],
    ['(?<year>', '(?<year>', 'Start of capture group 1, named "year"'],
    ['(?P<_x9>', '(?P<_x9>', 'Start of capture group 1, named "_x9"'],
    ['(', '(', 'Start of capture group 1'],
    [')', ')', 'End of the group opened above'],
    ['|', '|', 'Alternation — matches whatever is to the left OR the right of this'],
    ['^', '^', 'Anchor — start of the string (or line, with the multiline flag)'],
    ['$', '$', 'Anchor — end of the string (or line, with the multiline flag)'],
    ['.', '.', "Any single character except line breaks (unless the 's' flag is set)"],
    // quantifiers
    ['*', '*', 'Quantifier — 0 or more of the preceding item (greedy, matches as much as possible)'],
    ['+', '+', 'Quantifier — 1 or more of the preceding item (greedy, matches as much as possible)'],
    ['?', '?', 'Quantifier — 0 or 1 (optional) of the preceding item (greedy, matches as much as possible)'],
    ['*?', '*?', 'Quantifier — 0 or more of the preceding item (greedy) (lazy — matches as few as possible)'],
    ['++', '++', 'Quantifier — 1 or more of the preceding item (greedy) (possessive — no backtracking; not supported by every engine)'],
    ['{2,}', '{2,}', 'Quantifier — 2 or more of the preceding item (greedy)'],
    ['{,5}', '{,5}', 'Quantifier — Between  and 5 of the preceding item (greedy)'],
    ['{2,5}?', '{2,5}?', 'Quantifier — Between 2 and 5 of the preceding item (greedy) (lazy — matches as few as possible)'],
    ['{3}+', '{3}+', 'Quantifier — Exactly 3 of the preceding item (greedy) (possessive — no backtracking; not supported by every engine)'],
    // whitespace
    ['\n', '\\n', 'Literal whitespace character in the pattern itself'],
    ['\t', '\\t', 'Literal whitespace character in the pattern itself'],
  ])('%j', (pattern, token, description) => {
    expect(explain(pattern)[0]).toEqual({ token, description });
  });

  it.each([
    ['{a}', ['{', 'a', '}']],
    ['{}', ['{', '}']],
    ['{1,2,3}', ['{', '1', ',', '2', ',', '3', '}']],
    ['{3', ['{', '3']],
  ])('%j is no counted quantifier', (pattern, tokens) => {
    const out = explain(pattern);
    expect(out.map((e) => e.token)).toEqual(tokens);
    expect(out[0].description).toBe('Matches the literal character "{"');
  });

  it('numbers capture groups and reads (?i) as a group and a quantifier', () => {
    expect(pairs('(a)(?:b)(?<n>c)(?i)').filter(([t]) => t.startsWith('('))).toEqual([
      ['(', 'Start of capture group 1'],
      ['(?:', 'Start of a non-capturing group'],
      ['(?<n>', 'Start of capture group 2, named "n"'],
      ['(', 'Start of capture group 3'],
    ]);
    expect(explain('(?i)')[1].token).toBe('?');
  });

  it('takes only one character after a backslash', () => {
    expect(explain('\\dd').map((e) => e.token)).toEqual(['\\d', 'd']);
  });

  it('stops at the token limit without a mark', () => {
    expect(explain('a'.repeat(400))).toHaveLength(300);
    expect(explainPattern('abc', 2)).toHaveLength(2);
    expect(explain('')).toEqual([]);
  });

  it('counts positions in UTF-16 units', () => {
    expect(explain('\u{1F600}').map((e) => e.token)).toEqual(['\uD83D', '\uDE00']);
  });
});
