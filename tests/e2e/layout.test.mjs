// Browser e2e of the page's layout at the window's minimum size and at common sizes, in both
// themes: no two boxes overlap, nothing scrolls sideways, every text box keeps five lines, and
// the top bar keeps its height whatever the risk label. Screenshots go to out/layout-*.png.
// Run with `npm run e2e` in ui/.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { browserSession, firstResult, outDir, waitUntil } from './harness.mjs';

const session = browserSession();
const pageWith = (options) => session.pageWith(options);

// Runs in the page: every layout fault found, as text. Boxes are clipped to the scrolling
// panels around them, so content scrolled out of a panel is not counted as overlapping.
function layoutFaults() {
  const faults = [];
  const name = (e) =>
    e.tagName.toLowerCase() +
    (e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).join('.') : '') +
    (e.textContent ? ` "${e.textContent.trim().slice(0, 30)}"` : '');
  const clipped = (e) => {
    let r = e.getBoundingClientRect();
    let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    for (let p = e.parentElement; p; p = p.parentElement) {
      const style = getComputedStyle(p);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const c = p.getBoundingClientRect();
      box = {
        left: Math.max(box.left, c.left),
        top: Math.max(box.top, c.top),
        right: Math.min(box.right, c.right),
        bottom: Math.min(box.bottom, c.bottom),
      };
    }
    return box.right - box.left > 0.5 && box.bottom - box.top > 0.5 ? box : null;
  };

  const root = document.scrollingElement;
  if (root.scrollWidth > root.clientWidth) faults.push(`the page scrolls sideways (${root.scrollWidth} > ${root.clientWidth})`);
  for (const e of document.querySelectorAll('.page, .view, .view > *, .two-columns, .column, .side-panels, details, .explanation')) {
    if (e.scrollWidth > e.clientWidth + 1) faults.push(`${name(e)} scrolls sideways (${e.scrollWidth} > ${e.clientWidth})`);
  }

  const blocks = [
    ...document.querySelectorAll(
      'h1, h2, .slogan, .view-header p, button, input, textarea, .output-box, .caption, .chip, .stat-box, summary, ' +
        '.token, .token-description, .value, .messages > *, .generated, .saved-label, .checks label, .example-builder > p, ' +
        '.clipboard-bar > span, .file-message, .update-message, .footer, .match-entry > *, .cheat-row > *, .dim',
    ),
  ];
  const boxes = blocks.map((e) => [e, clipped(e)]).filter(([, b]) => b !== null);
  for (let i = 0; i < boxes.length; i++) {
    const [a, ra] = boxes[i];
    for (let j = i + 1; j < boxes.length; j++) {
      const [b, rb] = boxes[j];
      if (a.contains(b) || b.contains(a)) continue;
      const w = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
      const h = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
      if (w > 1 && h > 1) faults.push(`${name(a)} overlaps ${name(b)} by ${w.toFixed(0)}x${h.toFixed(0)}`);
    }
  }
  // Text wider than its own box is drawn over its neighbours though the boxes do not overlap.
  for (const e of document.querySelectorAll('.token, .token-description, .stat-value, .btn')) {
    if (e.scrollWidth > e.clientWidth + 1) faults.push(`${name(e)} overflows its box (${e.scrollWidth} > ${e.clientWidth})`);
  }

  for (const e of document.querySelectorAll('textarea, .output-box')) {
    const s = getComputedStyle(e);
    const line = s.lineHeight === 'normal' ? 1.2 * parseFloat(s.fontSize) : parseFloat(s.lineHeight);
    const inner = e.clientHeight - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom);
    if (inner < 5 * line - 1) faults.push(`${name(e)} shows ${(inner / line).toFixed(1)} lines`);
  }
  return faults;
}

const SIZES = [
  [720, 560], // the window's minimum
  [800, 600],
  [1024, 768],
  [1440, 900],
];

describe('layout', () => {
  test('Sanitize and Regex Builder at every size and in both themes', async () => {
    const page = await pageWith({ viewport: { width: 1280, height: 800 } });
    await firstResult(page);
    // The e-mail snippet's classes and a 200-character class: the widest tokens one meets.
    const longClass = '[' + 'QXZ0'.repeat(50) + ']'; // none of them in the sample
    const all = [];
    for (const theme of ['dark', 'light']) {
      if (theme === 'light') await page.getByTitle('Toggle light / dark theme').click();
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        await page.getByRole('button', { name: 'Sanitize', exact: true }).click();
        await page.waitForTimeout(200);
        all.push(...(await page.evaluate(layoutFaults)).map((f) => `sanitize ${width}x${height} ${theme}: ${f}`));
        await page.screenshot({ path: join(outDir, `layout-sanitize-${width}x${height}-${theme}.png`) });

        await page.getByRole('button', { name: 'Regex Builder', exact: true }).click();
        const email = await page.getByLabel('Pattern').inputValue();
        await page.getByLabel('Pattern').fill(`(${email})|${longClass}`);
        await waitUntil(page, () => document.querySelector('[data-testid=match-caption]').textContent === 'Matches (2)');
        await page.evaluate(() => document.querySelectorAll('.side-panels details').forEach((d) => (d.open = true)));
        all.push(...(await page.evaluate(layoutFaults)).map((f) => `regex ${width}x${height} ${theme}: ${f}`));
        await page.screenshot({ path: join(outDir, `layout-regex-${width}x${height}-${theme}.png`) });
      }
    }
    assert.deepEqual(all, []);
  });

  test('the top bar keeps its height and one row of controls for every risk label and theme', async () => {
    const page = await pageWith();
    await firstResult(page);
    const bands = [
      [100, 'Low Risk'],
      [60, 'Moderate Risk'],
      [30, 'High Risk'],
      [10, 'Critical Risk'],
    ];
    const toggle = page.getByTitle('Toggle light / dark theme');
    for (const width of [1024, 1280, 1440]) {
      await page.setViewportSize({ width, height: 800 });
      const seen = [];
      // The theme button's two texts differ in length too.
      for (const [score, label] of [...bands, ...bands]) {
        if (seen.length === bands.length) await toggle.click();
        await page.evaluate((leakScore) => {
          window.__e2e.overrides.sanitize_text = { ok: { sanitized: 'x', findings: [], leakScore } };
        }, score);
        await page.getByLabel('Raw Prompt').fill(`score ${score}`);
        await waitUntil(page, (l) => document.querySelectorAll('.stat-value')[1]?.textContent === l, label);
        seen.push(
          await page.evaluate(() => {
            const bar = document.querySelector('.top-bar').getBoundingClientRect();
            // One row: a horizontal line crosses every control.
            const rects = [...document.querySelectorAll('.top-controls > *')].map((e) => e.getBoundingClientRect());
            const oneRow = Math.max(...rects.map((r) => r.top)) < Math.min(...rects.map((r) => r.bottom));
            const areaTop = document.querySelector('textarea').getBoundingClientRect().top;
            const themeWidth = document.querySelector('.theme-button').getBoundingClientRect().width;
            return { height: bar.height, oneRow, areaTop, themeWidth };
          }),
        );
      }
      assert.ok(seen.every((s) => s.oneRow), `${width}px: ${JSON.stringify(seen)}`);
      assert.ok(
        seen.every((s) => s.height === seen[0].height && s.areaTop === seen[0].areaTop && s.themeWidth === seen[0].themeWidth),
        `${width}px: ${JSON.stringify(seen)}`,
      );
    }
  });
});
