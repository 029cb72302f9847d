import { describe, expect, it } from 'vitest';
import {
  LARGE_TEXT_CHARS,
  OVERSCAN_ROWS,
  buildRowModel,
  piecesBetween,
  rowsBetween,
  rowsInSight,
  totalRows,
  type Mark,
} from '../src/textLayout';

const rowTexts = (text: string, cols: number) =>
  rowsBetween(buildRowModel(text, cols), [], 0, Infinity).map((r) => r.pieces.map((p) => p.text).join(''));

describe('piecesBetween', () => {
  const marks: Mark[] = [
    { start: 2, end: 4 },
    { start: 4, end: 5 },
    { start: 8, end: 12 },
  ];

  it('cuts the text into plain and marked pieces, adjacent marks apart', () => {
    expect(piecesBetween('abcdefghijkl', marks, 0, 12)).toEqual([
      { text: 'ab', mark: false },
      { text: 'cd', mark: true },
      { text: 'e', mark: true },
      { text: 'fgh', mark: false },
      { text: 'ijkl', mark: true },
    ]);
  });

  it('clips marks that cross the edges of the range', () => {
    expect(piecesBetween('abcdefghijkl', marks, 3, 10)).toEqual([
      { text: 'd', mark: true },
      { text: 'e', mark: true },
      { text: 'fgh', mark: false },
      { text: 'ij', mark: true },
    ]);
    expect(piecesBetween('abcdefghijkl', marks, 5, 8)).toEqual([{ text: 'fgh', mark: false }]);
    expect(piecesBetween('abc', [], 1, 1)).toEqual([]);
  });
});

describe('rows of a large text', () => {
  it.each([
    ['an empty text is one empty row', '', 3, ['']],
    ['a long line is cut every cols cells', 'abcdefg', 3, ['abc', 'def', 'g']],
    ['line breaks start rows, empty lines included', 'abc\n\nde', 2, ['ab', 'c', '', 'de']],
    ['a CR before the line feed is not drawn', 'ab\r\ncd', 4, ['ab', 'cd']],
    ['a tab reaches the next stop of 8 cells', 'a\tbc', 8, ['a\t', 'bc']],
    ['wide characters take two cells', '日本語x', 4, ['日本', '語x']],
    ['a surrogate pair stays whole', 'a😀b', 2, ['a', '😀', 'b']],
    ['a combining mark takes no cell', 'e\u0301fg', 2, ['e\u0301f', 'g']],
  ])('%s', (_what, text, cols, rows) => {
    expect(rowTexts(text, cols)).toEqual(rows);
    expect(totalRows(buildRowModel(text, cols))).toBe(rows.length);
  });

  it('marks a match that runs over a row end on both rows', () => {
    const model = buildRowModel('aaaa bbbb', 4);
    expect(rowsBetween(model, [{ start: 2, end: 6 }], 0, 3).map((r) => r.pieces)).toEqual([
      [
        { text: 'aa', mark: false },
        { text: 'aa', mark: true },
      ],
      [
        { text: ' b', mark: true },
        { text: 'bb', mark: false },
      ],
      [{ text: 'b', mark: false }],
    ]);
  });

  it('starts the rows in sight at the row under the scroll position, less the overscan', () => {
    const text = Array.from({ length: 1000 }, (_, i) => `line ${i}`).join('\n');
    const rows = rowsInSight(buildRowModel(text, 80), [], 500 * 10, 200, 10);
    expect(rows[0].index).toBe(500 - OVERSCAN_ROWS);
    expect(rows[0].pieces[0].text).toBe(`line ${500 - OVERSCAN_ROWS}`);
    expect(rows.at(-1)!.index).toBe(520 + OVERSCAN_ROWS - 1);
  });

  it('draws no more elements for a text four times as large', () => {
    // Lines of every kind, a mark on each of the first 500 of them, as the preview gives.
    const line = (i: number) => (i % 3 === 0 ? `id-${i} ` + 'x'.repeat(150) : i % 5 === 0 ? `\tcafé ${i}` : `row ${i}`);
    const drawn = (lines: number) => {
      const text = Array.from({ length: lines }, (_, i) => line(i)).join('\n');
      expect(text.length).toBeGreaterThan(LARGE_TEXT_CHARS);
      const marks: Mark[] = [];
      for (let at = text.indexOf('id-'); at >= 0 && marks.length < 500; at = text.indexOf('id-', at + 1)) {
        marks.push({ start: at, end: at + 3 });
      }
      const model = buildRowModel(text, 60);
      return [0, 0.5, 1].map((where) => {
        const rows = rowsInSight(model, marks, where * totalRows(model) * 14, 400, 14);
        return rows.length + rows.flatMap((r) => r.pieces).filter((p) => p.mark).length;
      });
    };
    const small = drawn(2_000);
    const large = drawn(8_000);
    const bound = Math.ceil(400 / 14) + 2 * OVERSCAN_ROWS + 1;
    for (const count of [...small, ...large]) expect(count).toBeLessThanOrEqual(2 * bound);
    expect(Math.max(...large)).toBeLessThanOrEqual(Math.max(...small) + bound);
  });
});
