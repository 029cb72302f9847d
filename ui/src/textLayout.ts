// How a read-only text box draws a text with marked ranges. A small text is drawn whole: plain
// text between the marks, one element per mark. A large one is cut into rows of a fixed number
// of monospace cells and only the rows in sight are drawn, so the work per frame and the
// number of elements do not grow with the text. Tested by ui/tests/textLayout.test.ts.

/** A marked range of the text, [start, end) in UTF-16 code units. */
export interface Mark {
  start: number;
  end: number;
}

export interface TextPiece {
  text: string;
  mark: boolean;
}

/** Above this many code units a text is drawn row by row, only where it is in sight. */
export const LARGE_TEXT_CHARS = 32 * 1024;

/** Rows drawn above and below the ones in sight, so a short scroll needs no new drawing. */
export const OVERSCAN_ROWS = 20;

/** Index of the first mark that ends after `at` (marks sorted and not overlapping). */
function firstMarkEndingAfter(marks: readonly Mark[], at: number): number {
  let lo = 0;
  let hi = marks.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (marks[mid].end <= at) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** text[from, to) as plain and marked pieces, in order; empty pieces are left out. */
export function piecesBetween(text: string, marks: readonly Mark[], from: number, to: number): TextPiece[] {
  const out: TextPiece[] = [];
  let cursor = from;
  for (let i = firstMarkEndingAfter(marks, from); i < marks.length && marks[i].start < to; i++) {
    const start = Math.max(marks[i].start, from);
    const end = Math.min(marks[i].end, to);
    if (start > cursor) out.push({ text: text.slice(cursor, start), mark: false });
    out.push({ text: text.slice(start, end), mark: true });
    cursor = end;
  }
  if (cursor < to) out.push({ text: text.slice(cursor, to), mark: false });
  return out;
}

// Characters that do not take exactly one cell: tabs, and anything outside printable ASCII.
const NOT_ONE_CELL = /[^\n\x20-\x7e]/;
const WIDE =
  /[\u1100-\u115f\u2e80-\u303e\u3041-\u33ff\u3400-\u4dbf\u4e00-\u9fff\ua000-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]/;
const ZERO_WIDTH = /[\u0300-\u036f\u200b-\u200f\ufe00-\ufe0f]/;
const TAB_CELLS = 8;

function cellsOf(ch: string, column: number): number {
  if (ch === '\t') return TAB_CELLS - (column % TAB_CELLS);
  if (ch.length === 2 || WIDE.test(ch)) return 2;
  if (ZERO_WIDTH.test(ch)) return 0;
  return 1;
}

/** Start offsets of the rows of text[start, end), one logical line, at `cols` cells per row. */
function irregularRowStarts(text: string, start: number, end: number, cols: number): number[] {
  const out = [start];
  let column = 0;
  for (let at = start; at < end; ) {
    const code = text.charCodeAt(at);
    const width = code >= 0xd800 && code < 0xdc00 && at + 1 < end ? 2 : 1;
    const ch = text.slice(at, at + width);
    let cells = cellsOf(ch, column);
    if (column > 0 && column + cells > cols) {
      out.push(at);
      column = 0;
      cells = cellsOf(ch, 0);
    }
    column += cells;
    at += width;
  }
  return out;
}

/** The rows of a large text: where each logical line starts and how many rows lie before it. */
export interface RowModel {
  text: string;
  cols: number;
  lineStarts: Int32Array;
  /** rowsBefore[i]: rows of the lines before line i; the last entry is the total. */
  rowsBefore: Float64Array;
  /** Row starts of lines that hold characters of other widths, computed when first needed. */
  irregular: Map<number, number[]>;
  irregularLines: Set<number>;
}

export function buildRowModel(text: string, cols: number): RowModel {
  cols = Math.max(1, Math.floor(cols));
  const starts: number[] = [0];
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
  const lineStarts = Int32Array.from(starts);
  const irregularLines = new Set<number>();
  if (NOT_ONE_CELL.test(text)) {
    const any = new RegExp(NOT_ONE_CELL.source, 'g');
    let line = 0;
    for (let m = any.exec(text); m !== null; m = any.exec(text)) {
      while (line + 1 < lineStarts.length && lineStarts[line + 1] <= m.index) line++;
      irregularLines.add(line);
      // Nothing more to learn from this line.
      any.lastIndex = line + 1 < lineStarts.length ? lineStarts[line + 1] : text.length;
    }
  }
  const model: RowModel = {
    text,
    cols,
    lineStarts,
    rowsBefore: new Float64Array(lineStarts.length + 1),
    irregular: new Map(),
    irregularLines,
  };
  for (let i = 0; i < lineStarts.length; i++) {
    model.rowsBefore[i + 1] = model.rowsBefore[i] + rowCount(model, i);
  }
  return model;
}

function lineEnd(model: RowModel, line: number): number {
  const next = line + 1 < model.lineStarts.length ? model.lineStarts[line + 1] - 1 : model.text.length;
  // A CR before the line feed is not drawn.
  return next > model.lineStarts[line] && model.text.charCodeAt(next - 1) === 13 ? next - 1 : next;
}

function rowStarts(model: RowModel, line: number): number[] {
  const start = model.lineStarts[line];
  const end = lineEnd(model, line);
  if (!model.irregularLines.has(line)) {
    const count = Math.max(1, Math.ceil((end - start) / model.cols));
    const out = new Array<number>(count);
    for (let i = 0; i < count; i++) out[i] = start + i * model.cols;
    return out;
  }
  let cached = model.irregular.get(line);
  if (cached === undefined) {
    cached = irregularRowStarts(model.text, start, end, model.cols);
    model.irregular.set(line, cached);
  }
  return cached;
}

function rowCount(model: RowModel, line: number): number {
  if (model.irregularLines.has(line)) return rowStarts(model, line).length;
  return Math.max(1, Math.ceil((lineEnd(model, line) - model.lineStarts[line]) / model.cols));
}

export function totalRows(model: RowModel): number {
  return model.rowsBefore[model.rowsBefore.length - 1];
}

export interface DrawnRow {
  index: number;
  pieces: TextPiece[];
}

/** The rows from `first` (inclusive) to `last` (exclusive), cut into pieces by the marks. */
export function rowsBetween(model: RowModel, marks: readonly Mark[], first: number, last: number): DrawnRow[] {
  const out: DrawnRow[] = [];
  first = Math.max(0, first);
  last = Math.min(totalRows(model), last);
  if (first >= last) return out;
  // The line that holds row `first`.
  let lo = 0;
  let hi = model.lineStarts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >>> 1;
    if (model.rowsBefore[mid] <= first) lo = mid;
    else hi = mid - 1;
  }
  let row = first;
  for (let line = lo; line < model.lineStarts.length && row < last; line++) {
    const starts = rowStarts(model, line);
    const end = lineEnd(model, line);
    for (let r = row - model.rowsBefore[line]; r < starts.length && row < last; r++, row++) {
      const to = r + 1 < starts.length ? starts[r + 1] : end;
      out.push({ index: row, pieces: piecesBetween(model.text, marks, starts[r], to) });
    }
  }
  return out;
}

/** The rows to draw for a view of `viewHeight` px scrolled to `scrollTop`, rows `rowHeight` high. */
export function rowsInSight(
  model: RowModel,
  marks: readonly Mark[],
  scrollTop: number,
  viewHeight: number,
  rowHeight: number,
): DrawnRow[] {
  const first = Math.floor(scrollTop / rowHeight) - OVERSCAN_ROWS;
  const last = Math.ceil((scrollTop + viewHeight) / rowHeight) + OVERSCAN_ROWS;
  return rowsBetween(model, marks, first, last);
}
