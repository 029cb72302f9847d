// Cuts a pattern text into tokens and describes each in plain words. A walk over UTF-16
// positions, one token per step by the first rule that applies; stops at maxTokens.
// Tested by ui/tests/explain.test.ts.

export interface ExplanationEntry {
  token: string;
  description: string;
}

export const EXPLANATION_TOKEN_LIMIT = 300;

export const escapeDescriptions: Record<string, string> = {
  d: 'Any digit (0-9)',
  D: 'Any character that is NOT a digit',
  w: 'Any word character (letter, digit, or underscore)',
  W: 'Any character that is NOT a word character',
  s: 'Any whitespace character (space, tab, newline)',
  S: 'Any character that is NOT whitespace',
  b: 'Word boundary — the edge between a word character and a non-word character',
  B: 'NOT a word boundary',
  n: 'Newline character',
  r: 'Carriage return character',
  t: 'Tab character',
  0: 'Null character',
};

const GROUP_OPENINGS: [string, string][] = [
  ['(?:', 'Start of a non-capturing group'],
  ['(?=', "Start of a positive lookahead — must be followed by this, but it isn't consumed"],
  ['(?!', 'Start of a negative lookahead — must NOT be followed by this'],
  ['(?<=', "Start of a positive lookbehind — must be preceded by this, but it isn't consumed"],
  ['(?<!', 'Start of a negative lookbehind — must NOT be preceded by this'],
];

const NAMED_GROUP = /\(\?P?<([A-Za-z_][A-Za-z0-9_]*)>/y;
const COUNT = /^(\d*)(?:(,)(\d*))?$/;

const SIMPLE: Record<string, string> = {
  ')': 'End of the group opened above',
  '|': 'Alternation — matches whatever is to the left OR the right of this',
  '^': 'Anchor — start of the string (or line, with the multiline flag)',
  $: 'Anchor — end of the string (or line, with the multiline flag)',
  '.': "Any single character except line breaks (unless the 's' flag is set)",
};

const AMOUNTS: Record<string, string> = {
  '*': '0 or more',
  '+': '1 or more',
  '?': '0 or 1 (optional)',
};

const LAZY = ' (lazy — matches as few as possible)';
const POSSESSIVE = ' (possessive — no backtracking; not supported by every engine)';

function modifier(ch: string | undefined): string {
  return ch === '?' ? LAZY : ch === '+' ? POSSESSIVE : '';
}

export function explainPattern(pattern: string, maxTokens: number): ExplanationEntry[] {
  const out: ExplanationEntry[] = [];
  let groups = 0;
  let pos = 0;
  const push = (token: string, description: string, length = token.length) => {
    out.push({ token, description });
    pos += length;
  };
  while (pos < pattern.length && out.length < maxTokens) {
    const c = pattern[pos];
    if (c === '\\') {
      const next = pattern[pos + 1];
      if (next === undefined) push('\\', 'Trailing backslash (incomplete escape)');
      else if (next >= '1' && next <= '9') push('\\' + next, 'Backreference to capture group ' + next);
      else if (next in escapeDescriptions) push('\\' + next, escapeDescriptions[next]);
      else push('\\' + next, `Escaped literal character "${next}"`);
      continue;
    }
    if (c === '[') {
      let i = pos + 1;
      const negated = pattern[i] === '^';
      if (negated) i += 1;
      const membersStart = i;
      if (pattern[i] === ']') i += 1;
      while (i < pattern.length && pattern[i] !== ']') i += pattern[i] === '\\' ? 2 : 1;
      i = Math.min(i, pattern.length);
      const members = pattern.slice(membersStart, i);
      const end = i < pattern.length ? i + 1 : i;
      const head = negated
        ? 'Negated character class — matches any character NOT'
        : 'Character class — matches any one character';
      push(pattern.slice(pos, end), `${head} in: ${members === '' ? '(empty)' : members}`);
      continue;
    }
    if (c === '(') {
      const opening = GROUP_OPENINGS.find(([o]) => pattern.startsWith(o, pos));
      if (opening) {
        push(opening[0], opening[1]);
        continue;
      }
      NAMED_GROUP.lastIndex = pos;
      const named = NAMED_GROUP.exec(pattern);
      groups += 1;
      if (named) push(named[0], `Start of capture group ${groups}, named "${named[1]}"`);
      else push('(', `Start of capture group ${groups}`);
      continue;
    }
    if (c in SIMPLE) {
      push(c, SIMPLE[c]);
      continue;
    }
    if (c in AMOUNTS) {
      const mod = modifier(pattern[pos + 1]);
      const token = mod ? c + pattern[pos + 1] : c;
      const greedy = mod ? ')' + mod : ', matches as much as possible)';
      push(token, `Quantifier — ${AMOUNTS[c]} of the preceding item (greedy${greedy}`);
      continue;
    }
    if (c === '{') {
      const close = pattern.indexOf('}', pos + 1);
      const inner = close < 0 ? '' : pattern.slice(pos + 1, close);
      const count = inner === '' ? null : COUNT.exec(inner);
      if (count) {
        const [, min, comma, max] = count;
        const amount =
          comma === undefined
            ? `Exactly ${min} of the preceding item`
            : max === ''
              ? `${min} or more of the preceding item`
              : `Between ${min} and ${max} of the preceding item`;
        const mod = modifier(pattern[close + 1]);
        const token = pattern.slice(pos, close + 1) + (mod ? pattern[close + 1] : '');
        push(token, `Quantifier — ${amount} (greedy)${mod}`);
        continue;
      }
    }
    if (c === '\n' || c === '\t') {
      push(c === '\n' ? '\\n' : '\\t', 'Literal whitespace character in the pattern itself', 1);
      continue;
    }
    push(c, `Matches the literal character "${c}"`);
  }
  return out;
}
