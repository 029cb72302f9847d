import { describe, expect, it } from 'vitest';
import {
  buildExamplePattern,
  nextKind,
  splitIntoRuns,
  type ExampleRun,
} from '../src/example';

const kinds = (runs: ExampleRun[]) => runs.map((r) => [r.text, r.baseKind]);

describe('splitIntoRuns', () => {
  it.each([
    ['PROJ-4821', [['PROJ', 'alpha'], ['-', 'literal'], ['4821', 'digit']]],
    ['555-123-4567', [['555', 'digit'], ['-', 'literal'], ['123', 'digit'], ['-', 'literal'], ['4567', 'digit']]],
    ['()', [['()', 'literal']]],
    ['', []],
    ['a b', [['a', 'alpha'], [' ', 'literal'], ['b', 'alpha']]],
    // letters outside ASCII are literal; a character outside the BMP is one character
    ['Ab\u00e9\u{1F600}9', [['Ab', 'alpha'], ['\u00e9\u{1F600}', 'literal'], ['9', 'digit']]],
  ])('%j', (example, expected) => {
    expect(kinds(splitIntoRuns(example))).toEqual(expected);
  });

  it('starts every run exact, required and matched as its own class, with fresh ids', () => {
    const first = splitIntoRuns('AB-1');
    const again = splitIntoRuns('AB-1');
    for (const r of first) {
      expect(r).toMatchObject({ kind: r.baseKind, lengthMode: 'exact', optional: false });
      expect(r.id).toMatch(/^run-\d+$/);
    }
    const ids = [...first, ...again].map((r) => r.id);
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe('kind cycles', () => {
  const cycle = (text: string, clicks: number) => {
    let run = splitIntoRuns(text)[0];
    for (let i = 0; i < clicks; i++) run = { ...run, kind: nextKind(run) };
    return run.kind;
  };
  it.each([
    ['PROJ', 1, 'alnum'],
    ['PROJ', 2, 'literal'],
    ['PROJ', 3, 'alpha'],
    ['4821', 1, 'literal'],
    ['4821', 2, 'digit'],
    ['-', 1, 'literal'],
  ])('%s clicked %i times is %s', (text, clicks, kind) => {
    expect(cycle(text, clicks)).toBe(kind);
  });
});

function runsOf(example: string, change: (runs: ExampleRun[]) => void = () => {}) {
  const runs = splitIntoRuns(example);
  change(runs);
  return runs;
}

describe('buildExamplePattern', () => {
  it.each<[string, string, (runs: ExampleRun[]) => void, boolean, string]>([
    ['plain', 'PROJ-4821', () => {}, false, '[A-Z]{4}-\\d{4}'],
    ['phone', '555-123-4567', () => {}, false, '\\d{3}-\\d{3}-\\d{4}'],
    ['whole word', '555-123-4567', () => {}, true, '\\b\\d{3}-\\d{3}-\\d{4}\\b'],
    ['lower case', 'proj', () => {}, false, '[a-z]{4}'],
    ['mixed case', 'Proj', () => {}, false, '[A-Za-z]{4}'],
    ['flexible', 'Proj', (r) => (r[0].lengthMode = 'flexible'), false, '[A-Za-z]+'],
    [
      'alnum keeps the length mode',
      'Proj',
      (r) => Object.assign(r[0], { lengthMode: 'flexible', kind: 'alnum' }),
      false,
      '[A-Za-z0-9]+',
    ],
    ['exact length 1', 'A', () => {}, false, '[A-Z]{1}'],
    ['alpha made literal', 'PROJ-4821', (r) => (r[0].kind = 'literal'), false, 'PROJ-\\d{4}'],
    ['digit made literal', 'PROJ-4821', (r) => (r[2].kind = 'literal'), false, '[A-Z]{4}-4821'],
    ['optional single char', 'a-b', (r) => (r[1].optional = true), false, '[a-z]{1}-?[a-z]{1}'],
    ['optional two chars', 'a--b', (r) => (r[1].optional = true), false, '[a-z]{1}(?:--)?[a-z]{1}'],
    ['optional dot escapes to two chars', 'a.b', (r) => (r[1].optional = true), false, '[a-z]{1}(?:\\.)?[a-z]{1}'],
    ['punctuation only', '()', () => {}, false, '\\(\\)'],
    ['every special escaped', '.*+?^$ {}()|[]\\', () => {}, false, '\\.\\*\\+\\?\\^\\$ \\{\\}\\(\\)\\|\\[\\]\\\\'],
    ['other punctuation untouched', '-/# ', () => {}, false, '-/# '],
    ['empty stays empty with whole word', '', () => {}, true, ''],
  ])('%s', (_name, example, change, wholeWord, expected) => {
    expect(buildExamplePattern(runsOf(example, change), wholeWord)).toBe(expected);
  });

  it('writes patterns that the page engine compiles and that match the example', () => {
    for (const ex of ['PROJ-4821', '555-123-4567', 'a.b (c)', '$5 [x]']) {
      const p = buildExamplePattern(splitIntoRuns(ex), false);
      expect(new RegExp(p).test(ex), p).toBe(true);
    }
  });
});
