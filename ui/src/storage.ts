// Reading and writing the page's two local-storage keys. Reads never fail the page: a
// missing, bad or unreadable value gives the default.
// Tested by ui/tests/storage.test.ts.
import type { CustomPattern, Theme } from './types';

export const THEME_KEY = 'valdrin_theme';
export const PATTERNS_KEY = 'valdrin_custom_patterns';

type Store = Pick<Storage, 'getItem' | 'setItem'>;

/** The web view's storage, or null where merely touching it throws. */
export function pageStorage(): Store | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function parseTheme(stored: string | null): Theme {
  return stored === 'light' ? 'light' : 'dark';
}

/** The list is taken unchanged when it is an array: its elements are the back end's to judge. */
export function parseCustomPatterns(stored: string | null): CustomPattern[] {
  if (stored === null || stored === '') return [];
  try {
    const value: unknown = JSON.parse(stored);
    return Array.isArray(value) ? (value as CustomPattern[]) : [];
  } catch {
    return [];
  }
}

function read(store: Store | null, key: string): string | null {
  try {
    return store ? store.getItem(key) : null;
  } catch {
    return null;
  }
}

export function readTheme(store: Store | null): Theme {
  return parseTheme(read(store, THEME_KEY));
}

export function readCustomPatterns(store: Store | null): CustomPattern[] {
  return parseCustomPatterns(read(store, PATTERNS_KEY));
}

// A refused write (storage full, storage disabled) must not take the page down with it.
function write(store: Store | null, key: string, value: string): void {
  try {
    store?.setItem(key, value);
  } catch {
    /* the value simply is not kept */
  }
}

export function writeTheme(store: Store | null, theme: Theme): void {
  write(store, THEME_KEY, theme);
}

export function writeCustomPatterns(store: Store | null, patterns: CustomPattern[]): void {
  write(store, PATTERNS_KEY, JSON.stringify(patterns));
}

// The stored list is taken unchecked, so an element may be null; `?.` keeps that from throwing.
/** Replaces the pattern with the same id in its place, or appends it. */
export function upsertPattern(list: CustomPattern[], saved: CustomPattern): CustomPattern[] {
  const at = list.findIndex((p) => p?.id === saved.id);
  if (at < 0) return [...list, saved];
  const next = list.slice();
  next[at] = saved;
  return next;
}

export function removePattern(list: CustomPattern[], id: string): CustomPattern[] {
  return list.filter((p) => p?.id !== id);
}
