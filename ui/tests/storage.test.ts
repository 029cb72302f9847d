import { describe, expect, it } from 'vitest';
import {
  PATTERNS_KEY,
  THEME_KEY,
  parseCustomPatterns,
  parseTheme,
  readCustomPatterns,
  readTheme,
  removePattern,
  upsertPattern,
  writeCustomPatterns,
  writeTheme,
} from '../src/storage';
import type { CustomPattern } from '../src/types';

function memoryStore(init: Record<string, string> = {}) {
  const data = new Map(Object.entries(init));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

const failing = {
  getItem: () => {
    throw new Error('storage disabled');
  },
  setItem: () => {
    throw new Error('quota exceeded');
  },
};

describe('theme key', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['Light', 'dark'],
    ['LIGHT', 'dark'],
    [' light', 'dark'],
    ['', 'dark'],
    [null, 'dark'],
  ])('%j gives %s', (stored, theme) => {
    expect(parseTheme(stored)).toBe(theme);
  });

  it('falls back to dark when storage fails, and a refused write is harmless', () => {
    expect(readTheme(failing)).toBe('dark');
    expect(readTheme(null)).toBe('dark');
    expect(() => writeTheme(failing, 'light')).not.toThrow();
  });

  it('writes the theme text', () => {
    const s = memoryStore({ [THEME_KEY]: 'Light' });
    writeTheme(s, readTheme(s));
    expect(s.data.get(THEME_KEY)).toBe('dark');
  });
});

describe('custom patterns key', () => {
  it.each([
    [null, []],
    ['', []],
    ['not json', []],
    ['{"id":"a"}', []],
    ['"text"', []],
    ['null', []],
    ['[]', []],
    // elements are taken unchanged, without checking them
    ['[{"id":"a","label":"L"},7]', [{ id: 'a', label: 'L' }, 7]],
  ])('%j gives %j', (stored, list) => {
    expect(parseCustomPatterns(stored)).toEqual(list);
  });

  it('is overwritten with an empty array when the stored text is bad', () => {
    const s = memoryStore({ [PATTERNS_KEY]: '{"not":"an array"}' });
    writeCustomPatterns(s, readCustomPatterns(s));
    expect(s.data.get(PATTERNS_KEY)).toBe('[]');
    expect(readCustomPatterns(failing)).toEqual([]);
    expect(() => writeCustomPatterns(failing, [])).not.toThrow();
  });

  it('round-trips a list in its order, flags only where present', () => {
    const list: CustomPattern[] = [
      { id: '2', label: 'B', pattern: 'b' },
      { id: '1', label: 'A', pattern: 'a', flags: 'i' },
    ];
    const s = memoryStore();
    writeCustomPatterns(s, list);
    expect(s.data.get(PATTERNS_KEY)).toBe(
      '[{"id":"2","label":"B","pattern":"b"},{"id":"1","label":"A","pattern":"a","flags":"i"}]',
    );
    expect(readCustomPatterns(s)).toEqual(list);
  });
});

describe('onSave and onDelete', () => {
  const a = { id: 'a', label: 'A', pattern: 'a' };
  const b = { id: 'b', label: 'B', pattern: 'b' };

  it('replaces a pattern with the same id in its place', () => {
    expect(upsertPattern([a, b], { ...a, label: 'A2' })).toEqual([{ ...a, label: 'A2' }, b]);
  });

  it('appends a new pattern at the end', () => {
    expect(upsertPattern([a], b)).toEqual([a, b]);
  });

  it('removes by id', () => {
    expect(removePattern([a, b], 'a')).toEqual([b]);
    expect(removePattern([a, b], 'zzz')).toEqual([a, b]);
  });

  it('copes with a null element of a hand-edited stored list', () => {
    const list = parseCustomPatterns('[null,{"id":"a","label":"A","pattern":"a"}]');
    expect(upsertPattern(list, { ...a, label: 'A2' })).toEqual([null, { ...a, label: 'A2' }]);
    expect(upsertPattern(list, b)).toEqual([null, a, b]);
    expect(removePattern(list, 'a')).toEqual([null]);
  });
});
