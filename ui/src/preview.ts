// The Regex Builder's live test in the web view's own engine, its warnings about what the
// desktop scanner cannot run, the highlighting, and the pattern record a save writes.
// Tested by ui/tests/preview.test.ts.
import { piecesBetween, type Mark } from './textLayout';
import type { CustomPattern } from './types';

export const MAX_PREVIEW_MATCHES = 500;

export interface PreviewMatch {
  index: number;
  text: string;
  groups: string[];
  namedGroups: [string, string][];
}

export interface PreviewResult {
  error: string | null;
  matches: PreviewMatch[];
}

export interface HighlightSegment {
  text: string;
  isMatch: boolean;
}

export const EMPTY_PREVIEW: PreviewResult = { error: null, matches: [] };

/** What a preview run ends with: its result, or "timeout" when it ran out of time. */
export type PreviewAnswer = PreviewResult | 'timeout';

/** The last answer and the test text it was run on. */
export interface ShownPreview {
  answer: PreviewAnswer;
  text: string;
}

export function resultOf(answer: PreviewAnswer): PreviewResult {
  return answer === 'timeout' ? EMPTY_PREVIEW : answer;
}

export const NESTED_QUANTIFIER_WARNING =
  'This looks like it has a quantifier inside a quantified group (e.g. (a+)+). On the wrong input that can cause catastrophic backtracking and freeze whatever is scanning with it. Consider anchoring the pattern or narrowing the inner character class.';
export const LOOKAROUND_WARNING =
  "Uses lookahead/lookbehind — the desktop scanner's regex engine doesn't support these. This pattern will be skipped (silently) when used as a Custom Pattern, matching nothing.";
export const BACKREFERENCE_WARNING =
  "Uses a backreference (\\1, \\2, …) — the desktop scanner's regex engine doesn't support these either, for the same reason. This pattern will be skipped when used as a Custom Pattern.";

const NESTED_QUANTIFIER = /\([^()]*[+*][^()]*\)[+*]/;
const LOOKAROUND_OPENINGS = ['(?=', '(?!', '(?<=', '(?<!'];
const BACKREFERENCE = /\\[1-9]/;

export function patternWarnings(pattern: string): string[] {
  const out: string[] = [];
  if (NESTED_QUANTIFIER.test(pattern)) out.push(NESTED_QUANTIFIER_WARNING);
  if (LOOKAROUND_OPENINGS.some((o) => pattern.includes(o))) out.push(LOOKAROUND_WARNING);
  if (BACKREFERENCE.test(pattern)) out.push(BACKREFERENCE_WARNING);
  return out;
}

/** The flags text with "g" appended when it has none, so the preview finds every match. */
export function withGlobal(flags: string): string {
  return flags.includes('g') ? flags : flags + 'g';
}

export function toggleFlag(flags: string, letter: string): string {
  const at = flags.indexOf(letter);
  return at < 0 ? flags + letter : flags.slice(0, at) + flags.slice(at + 1);
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function runPreview(pattern: string, previewFlags: string, testText: string): PreviewResult {
  if (pattern === '') return EMPTY_PREVIEW;
  let re: RegExp;
  try {
    re = new RegExp(pattern, previewFlags);
  } catch (e) {
    return { error: messageOf(e), matches: [] };
  }
  const matches: PreviewMatch[] = [];
  for (const m of testText.matchAll(re)) {
    matches.push({
      index: m.index ?? 0,
      text: m[0],
      groups: m.slice(1).map((g) => g ?? ''),
      namedGroups: m.groups ? Object.entries(m.groups).map(([k, v]) => [k, v ?? '']) : [],
    });
    if (matches.length >= MAX_PREVIEW_MATCHES) break;
  }
  return { error: null, matches };
}

export function compilesWithoutFlags(pattern: string): boolean {
  try {
    new RegExp(pattern);
    return true;
  } catch {
    return false;
  }
}

/** The text the highlight box draws and its marked ranges: an empty match is a marked space. */
export interface Highlight {
  text: string;
  marks: Mark[];
}

export function highlightOf(testText: string, preview: PreviewResult): Highlight {
  if (preview.error !== null || preview.matches.length === 0) return { text: testText, marks: [] };
  const marks: Mark[] = [];
  const parts: string[] = [];
  let copied = 0; // end of the test text copied into parts
  let shift = 0; // spaces inserted so far
  let cursor = 0;
  for (const m of preview.matches) {
    const start = Math.max(m.index, cursor);
    if (m.text === '') {
      parts.push(testText.slice(copied, start), ' ');
      copied = start;
      marks.push({ start: start + shift, end: start + shift + 1 });
      shift += 1;
    } else {
      const end = Math.max(start, m.index + m.text.length);
      marks.push({ start: start + shift, end: end + shift });
      cursor = end;
    }
  }
  if (shift === 0) return { text: testText, marks };
  parts.push(testText.slice(copied));
  return { text: parts.join(''), marks };
}

export function highlightSegments(testText: string, preview: PreviewResult): HighlightSegment[] {
  const { text, marks } = highlightOf(testText, preview);
  return piecesBetween(text, marks, 0, text.length).map((p) => ({ text: p.text, isMatch: p.mark }));
}

/** The highlight of the current text: a run on an older text would mark the wrong places. */
export function shownHighlight(testText: string, shown: ShownPreview): Highlight {
  return highlightOf(testText, shown.text === testText ? resultOf(shown.answer) : EMPTY_PREVIEW);
}

export function matchCountLabel(count: number): string {
  if (count === 0) return '';
  return `(${count}${count >= MAX_PREVIEW_MATCHES ? '+' : ''})`;
}

/** The record a save hands on: label trimmed, pattern untouched, flags without their "g". */
export function buildCustomPattern(
  id: string,
  label: string,
  pattern: string,
  flags: string,
): CustomPattern {
  const stored = flags.replace('g', '');
  const out: CustomPattern = { id, label: label.trim(), pattern };
  if (stored !== '') out.flags = stored;
  return out;
}

/** Flags of a saved (possibly hand-edited, unchecked) pattern as the builder's flags text. */
export function flagsForEditing(flags: unknown): string {
  return withGlobal(typeof flags === 'string' ? flags : '');
}

/** A random UUID; built from the random source by hand where randomUUID is not offered. */
export function newPatternId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
