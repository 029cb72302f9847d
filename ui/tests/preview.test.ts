import { describe, expect, it } from 'vitest';
import {
  BACKREFERENCE_WARNING,
  LOOKAROUND_WARNING,
  NESTED_QUANTIFIER_WARNING,
  buildCustomPattern,
  compilesWithoutFlags,
  flagsForEditing,
  highlightOf,
  highlightSegments,
  matchCountLabel,
  newPatternId,
  patternWarnings,
  runPreview,
  shownHighlight,
  toggleFlag,
  withGlobal,
} from '../src/preview';
import { SNIPPETS } from '../src/content';

describe('patternWarnings', () => {
  it.each([
    ['(a+)+', [NESTED_QUANTIFIER_WARNING]],
    ['(x*y)*', [NESTED_QUANTIFIER_WARNING]],
    ['(a+)?', []],
    ['((a+))+', []], // the inner group holds a parenthesis
    ['(?<=x)y', [LOOKAROUND_WARNING]],
    ['a(?=b)', [LOOKAROUND_WARNING]],
    ['a(?!b)', [LOOKAROUND_WARNING]],
    ['(?<!a)b', [LOOKAROUND_WARNING]],
    ['(?<name>a)', []],
    ['(a)\\1', [BACKREFERENCE_WARNING]],
    ['\\0', []],
    ['(a+)+(?=b)\\2', [NESTED_QUANTIFIER_WARNING, LOOKAROUND_WARNING, BACKREFERENCE_WARNING]],
    ['[A-Z]{2,6}-\\d{3,6}', []],
  ])('%s', (pattern, expected) => {
    expect(patternWarnings(pattern)).toEqual(expected);
  });
});

describe('runPreview', () => {
  it('finds both addresses of the email snippet', () => {
    const email = SNIPPETS[0];
    const r = runPreview(email.pattern, withGlobal(email.flags), email.sample);
    expect(r.error).toBeNull();
    expect(r.matches.map((m) => m.text)).toEqual(['jane.doe@example.com', 'billing@northwind.co.uk']);
  });

  it('steps past empty matches: a* over bab', () => {
    const r = runPreview('a*', 'g', 'bab');
    expect(r.matches.map((m) => [m.index, m.text])).toEqual([
      [0, ''],
      [1, 'a'],
      [2, ''],
      [3, ''],
    ]);
    expect(highlightSegments('bab', r)).toEqual([
      { text: ' ', isMatch: true },
      { text: 'b', isMatch: false },
      { text: 'a', isMatch: true },
      { text: ' ', isMatch: true },
      { text: 'b', isMatch: false },
      { text: ' ', isMatch: true },
    ]);
    // Each empty match is a space of its own in the drawn text.
    expect(highlightOf('bab', r)).toEqual({
      text: ' ba b ',
      marks: [
        { start: 0, end: 1 },
        { start: 2, end: 3 },
        { start: 3, end: 4 },
        { start: 5, end: 6 },
      ],
    });
  });

  it.each([
    [600, 500, '(500+)'],
    [500, 500, '(500+)'],
    [499, 499, '(499)'],
  ])('%i matches are recorded as %i and counted as %s', (n, kept, label) => {
    const r = runPreview('x', 'g', 'x'.repeat(n));
    expect(r.matches).toHaveLength(kept);
    expect(matchCountLabel(r.matches.length)).toBe(label);
  });

  it('reports a compile failure with the engine message and no matches', () => {
    const r = runPreview('(', 'g', 'abc');
    expect(r.error).toMatch(/Invalid regular expression/);
    expect(r.matches).toEqual([]);
    expect(compilesWithoutFlags('(')).toBe(false);
    expect(highlightSegments('abc', r)).toEqual([{ text: 'abc', isMatch: false }]);
  });

  it('treats the empty pattern as valid, without matches', () => {
    expect(runPreview('', 'g', 'abc')).toEqual({ error: null, matches: [] });
    expect(compilesWithoutFlags('')).toBe(true);
  });

  it('records groups, with empty texts for groups that took no part', () => {
    const r = runPreview('(?<y>\\d{4})-(\\d{2})?(?<tag>x)?', 'g', 'on 2024- and');
    expect(r.matches[0]).toEqual({
      index: 3,
      text: '2024-',
      groups: ['2024', '', ''],
      namedGroups: [
        ['y', '2024'],
        ['tag', ''],
      ],
    });
    expect(runPreview('(a)', 'g', 'a').matches[0].namedGroups).toEqual([]);
  });

  it('uses the flags: i, m and s', () => {
    expect(runPreview('abc', 'gi', 'ABC').matches).toHaveLength(1);
    expect(runPreview('^b', 'gm', 'a\nb').matches).toHaveLength(1);
    expect(runPreview('a.b', 'gs', 'a\nb').matches).toHaveLength(1);
    expect(runPreview('a.b', 'g', 'a\nb').matches).toHaveLength(0);
  });

  it('marks overlapping text once and keeps the rest plain', () => {
    const preview = runPreview('o', 'g', 'foo bar');
    expect(highlightSegments('foo bar', preview)).toEqual([
      { text: 'f', isMatch: false },
      { text: 'o', isMatch: true },
      { text: 'o', isMatch: true },
      { text: ' bar', isMatch: false },
    ]);
  });
});

describe('shownHighlight', () => {
  const onOld = { answer: runPreview('foo', 'g', 'abc foo def'), text: 'abc foo def' };

  it('marks the current text with the answer that was run on it', () => {
    expect(shownHighlight('abc foo def', onOld)).toEqual({ text: 'abc foo def', marks: [{ start: 4, end: 7 }] });
  });

  it.each([
    ['a replaced text', 'xyz'],
    ['a text longer than the old one', 'abc foo def and more'],
  ])('shows %s unmarked until its own answer arrives', (_what, current) => {
    expect(shownHighlight(current, onOld)).toEqual({ text: current, marks: [] });
  });

  it('shows the text unmarked after a timeout', () => {
    expect(shownHighlight('aaa!', { answer: 'timeout', text: 'aaa!' })).toEqual({ text: 'aaa!', marks: [] });
  });
});

describe('flags text', () => {
  it.each([
    ['g', 'i', 'gi'],
    ['gi', 'i', 'g'],
    ['gim', 'i', 'gm'],
    ['gii', 'i', 'gi'],
  ])('%s toggled by %s is %s', (flags, letter, expected) => {
    expect(toggleFlag(flags, letter)).toBe(expected);
  });

  it.each([
    ['', 'g'],
    ['i', 'ig'],
    ['gi', 'gi'],
  ])('preview flags of %j are %j', (flags, expected) => {
    expect(withGlobal(flags)).toBe(expected);
  });

  it.each([
    [undefined, 'g'],
    [null, 'g'],
    ['im', 'img'],
    [5, 'g'],
  ])('a stored pattern with flags %j is edited as %j', (flags, expected) => {
    expect(flagsForEditing(flags)).toBe(expected);
  });
});

describe('buildCustomPattern', () => {
  it.each([
    ['gim', { flags: 'im' }],
    ['g', {}],
    ['ig', { flags: 'i' }],
    ['', {}],
  ])('flags %j', (flags, extra) => {
    expect(buildCustomPattern('id-1', '  Ticket  ', ' a+ ', flags)).toEqual({
      id: 'id-1',
      label: 'Ticket',
      pattern: ' a+ ',
      ...extra,
    });
  });

  it('leaves out the flags key rather than writing it empty', () => {
    expect(JSON.stringify(buildCustomPattern('x', 'L', 'p', 'g'))).toBe(
      '{"id":"x","label":"L","pattern":"p"}',
    );
  });

  it('gives new ids in the usual 36-character UUID form', () => {
    const a = newPatternId();
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    expect(newPatternId()).not.toBe(a);
  });
});

describe('snippet library', () => {
  it.each(SNIPPETS.map((s) => [s.id, s] as const))('%s matches its own sample', (_id, s) => {
    const r = runPreview(s.pattern, withGlobal(s.flags), s.sample);
    expect(r.error).toBeNull();
    expect(r.matches.length).toBeGreaterThan(0);
    expect(patternWarnings(s.pattern)).toEqual([]);
  });

  it('has the generic token sample as a 48-character live-form key', () => {
    const s = SNIPPETS.find((x) => x.id === 'generic-token')!;
    const [m] = runPreview(s.pattern, 'g', s.sample).matches;
    expect(m.text).toMatch(/^[A-Za-z_]+[0-9a-f]{40}$/);
    expect(m.text).toHaveLength(48);
  });
});
