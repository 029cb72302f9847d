// Turning a typed example into a pattern: runs of digits, ASCII letters and other characters,
// each kept exact or generalised, joined into one expression.
// Tested by ui/tests/example.test.ts.

export type BaseKind = 'digit' | 'alpha' | 'literal';
export type RunKind = 'digit' | 'alpha' | 'alnum' | 'literal';
export type LengthMode = 'exact' | 'flexible';

export interface ExampleRun {
  id: string;
  text: string;
  baseKind: BaseKind;
  kind: RunKind;
  lengthMode: LengthMode;
  optional: boolean;
}

export const KIND_LABELS: Record<RunKind, string> = {
  digit: 'any digits',
  alpha: 'any letters',
  alnum: 'letters or digits',
  literal: 'exact text',
};

const KIND_CYCLES: Record<BaseKind, RunKind[]> = {
  digit: ['digit', 'literal'],
  alpha: ['alpha', 'alnum', 'literal'],
  literal: ['literal'],
};

// Run ids stay unique for the life of the page, across every split.
let runCounter = 0;

function classOf(ch: string): BaseKind {
  if (ch >= '0' && ch <= '9') return 'digit';
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return 'alpha';
  return 'literal';
}

export function splitIntoRuns(example: string): ExampleRun[] {
  const runs: ExampleRun[] = [];
  let text = '';
  let base: BaseKind | null = null;
  const flush = () => {
    if (base === null) return;
    runCounter += 1;
    runs.push({
      id: `run-${runCounter}`,
      text,
      baseKind: base,
      kind: base,
      lengthMode: 'exact',
      optional: false,
    });
  };
  for (const ch of example) {
    const cls = classOf(ch);
    if (cls !== base) {
      flush();
      base = cls;
      text = '';
    }
    text += ch;
  }
  flush();
  return runs;
}

export function isClickable(run: ExampleRun): boolean {
  return KIND_CYCLES[run.baseKind].length > 1;
}

export function nextKind(run: ExampleRun): RunKind {
  const cycle = KIND_CYCLES[run.baseKind];
  const at = cycle.indexOf(run.kind);
  return cycle[(at + 1) % cycle.length];
}

const SPECIAL = new Set(['.', '*', '+', '?', '^', '$', '{', '}', '(', ')', '|', '[', ']', '\\']);

export function escapeLiteral(text: string): string {
  let out = '';
  for (const ch of text) out += SPECIAL.has(ch) ? '\\' + ch : ch;
  return out;
}

function letterClass(text: string): string {
  const upper = text.toUpperCase();
  const lower = text.toLowerCase();
  if (text === upper && text !== lower) return '[A-Z]';
  if (text === lower && text !== upper) return '[a-z]';
  return '[A-Za-z]';
}

function piece(run: ExampleRun): string {
  if (run.kind === 'literal') {
    const escaped = escapeLiteral(run.text);
    if (!run.optional) return escaped;
    return [...escaped].length === 1 ? escaped + '?' : `(?:${escaped})?`;
  }
  const cls = run.kind === 'digit' ? '\\d' : run.kind === 'alpha' ? letterClass(run.text) : '[A-Za-z0-9]';
  return cls + (run.lengthMode === 'exact' ? `{${[...run.text].length}}` : '+');
}

export function buildExamplePattern(runs: readonly ExampleRun[], wholeWord: boolean): string {
  const body = runs.map(piece).join('');
  if (body === '') return '';
  return wholeWord ? `\\b${body}\\b` : body;
}
