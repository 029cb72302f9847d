// A read-only text box (the sanitised output, the highlighted test text): a small text drawn
// whole, a large one drawn row by row where it is in sight (textLayout.ts). The box scrolls
// inside; its size never follows its content.
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  LARGE_TEXT_CHARS,
  buildRowModel,
  piecesBetween,
  rowsInSight,
  totalRows,
  type Mark,
  type TextPiece,
} from './textLayout';

export interface TextViewProps {
  text: string;
  marks: readonly Mark[];
  class: string;
  testId: string;
}

function drawPieces(pieces: TextPiece[]) {
  return pieces.map((p, i) =>
    p.mark ? (
      <mark class="match" key={i}>
        {p.text}
      </mark>
    ) : (
      p.text
    ),
  );
}

export function TextView(props: TextViewProps) {
  return props.text.length > LARGE_TEXT_CHARS ? <LargeTextView {...props} /> : <SmallTextView {...props} />;
}

function SmallTextView(props: TextViewProps) {
  const pieces = useMemo(
    () => piecesBetween(props.text, props.marks, 0, props.text.length),
    [props.text, props.marks],
  );
  return (
    <div class={props.class} data-testid={props.testId}>
      {drawPieces(pieces)}
    </div>
  );
}

interface Metrics {
  cols: number;
  rowHeight: number;
  viewHeight: number;
}

const PROBE_CELLS = 100;

function measure(box: HTMLElement): Metrics {
  const style = getComputedStyle(box);
  const probe = document.createElement('span');
  probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre';
  probe.textContent = '0'.repeat(PROBE_CELLS);
  box.appendChild(probe);
  const cell = probe.getBoundingClientRect().width / PROBE_CELLS;
  probe.remove();
  const width = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const line = parseFloat(style.lineHeight);
  const rowHeight = Number.isFinite(line) ? line : 1.2 * parseFloat(style.fontSize);
  // A cell of slack: a row never wraps because its last character rounds past the edge.
  return { cols: Math.max(1, Math.floor((width - 1) / cell)), rowHeight, viewHeight: box.clientHeight };
}

function LargeTextView(props: TextViewProps) {
  const box = useRef<HTMLDivElement>(null);
  const [metrics, setMetrics] = useState<Metrics | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  useLayoutEffect(() => {
    const el = box.current!;
    const update = () => {
      const next = measure(el);
      setMetrics((old) =>
        old && old.cols === next.cols && old.rowHeight === next.rowHeight && old.viewHeight === next.viewHeight
          ? old
          : next,
      );
    };
    update();
    const observer = new ResizeObserver(update);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const cols = metrics?.cols ?? 0;
  const model = useMemo(() => (cols > 0 ? buildRowModel(props.text, cols) : null), [props.text, cols]);
  let content = null;
  if (model && metrics) {
    const rows = rowsInSight(model, props.marks, scrollTop, metrics.viewHeight, metrics.rowHeight);
    const top = rows.length > 0 ? rows[0].index * metrics.rowHeight : 0;
    content = (
      <div class="text-rows" style={{ height: `${totalRows(model) * metrics.rowHeight}px` }}>
        <div class="text-rows-window" style={{ top: `${top}px` }}>
          {rows.map((r) => (
            <div class="text-row" key={r.index}>
              {drawPieces(r.pieces)}
            </div>
          ))}
        </div>
      </div>
    );
  }
  return (
    <div
      class={`${props.class} large-text`}
      data-testid={props.testId}
      ref={box}
      onScroll={(e) => setScrollTop((e.currentTarget as HTMLElement).scrollTop)}
    >
      {content}
    </div>
  );
}
