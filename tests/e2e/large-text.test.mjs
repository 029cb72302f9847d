// Browser e2e of the page with large texts: a bench of 1 MB and 5 MB pasted into Raw Prompt and
// into the Regex Builder's test text (key echo, result drawing, long tasks, timed by a probe in
// the page and printed, bounded only loosely), 200 lines that keep every box's height and the
// file bar's place, and the focus ring left whole at the edges of every view.
// Run with `npm run e2e` in ui/.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { browserSession, firstResult, waitUntil } from './harness.mjs';

const session = browserSession();
const pageWith = (options) => session.pageWith(options);

const MB = 1 << 20;

// A prompt of `bytes` characters: ordinary lines with an e-mail address now and then.
function bigText(tag, bytes) {
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line =
      i % 20 === 0
        ? `line ${i}: please write back to person${i}@example.com about the rollout`
        : `line ${i}: the quick brown fox jumps over the lazy dog and keeps running along`;
    lines.push(line);
    size += line.length + 1;
  }
  return (tag + '\n' + lines.join('\n')).slice(0, bytes);
}

// Runs in the page: records long tasks, the time from each keydown to the frame after its
// input event, and when each sanitize_text answer arrives.
function installProbe() {
  const probe = { longTasks: [], echoes: [], answers: [] };
  window.__probe = probe;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) probe.longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: 'longtask', buffered: false });
  let keyAt = null;
  document.addEventListener('keydown', () => (keyAt = performance.now()), true);
  document.addEventListener(
    'input',
    () => {
      if (keyAt === null) return;
      const from = keyAt;
      keyAt = null;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => probe.echoes.push(performance.now() - from);
        channel.port2.postMessage(0);
      });
    },
    true,
  );
  const bridge = window.__VALDRIN_IPC__;
  const invoke = bridge.invoke.bind(bridge);
  bridge.invoke = (cmd, argsJson) => {
    const sent = performance.now();
    const answer = invoke(cmd, argsJson);
    if (cmd === 'sanitize_text') {
      const length = JSON.parse(argsJson).text.length;
      answer.then(
        () => probe.answers.push({ sent, answered: performance.now(), length }),
        () => {},
      );
    }
    return answer;
  };
}

// Runs in the page: resolves with the time the frame after `ready()` came true was drawn.
function whenDrawn(readySource) {
  const ready = new Function('return (' + readySource + ')()');
  return new Promise((resolve) => {
    const check = () => {
      if (!ready()) return requestAnimationFrame(check);
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(0);
      });
    };
    check();
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? NaN;
const ms = (x) => `${Math.round(x)} ms`;

// Pastes `text` over the whole content of the text area `area`, through the clipboard.
async function paste(page, area, text) {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await area.focus();
  await page.keyboard.press('Control+A');
  const start = await page.evaluate(() => performance.now());
  await page.keyboard.press('Control+V');
  await waitUntil(page, (n) => document.activeElement.value.length === n, text.length, 120000);
  return start;
}

// Types `keys` characters at the end of the focused text area, one every `gapMs`.
async function typeKeys(page, keys, gapMs) {
  for (const ch of keys) {
    await page.keyboard.press(ch);
    await page.waitForTimeout(gapMs);
  }
}

async function benchSanitize(t, bytes) {
  const page = await pageWith({ viewport: { width: 1366, height: 768 } });
  await firstResult(page);
  await page.evaluate(installProbe);
  const tag = `bench-${bytes}`;
  const area = page.getByLabel('Raw Prompt');
  const pasteStart = await paste(page, area, bigText(tag, bytes));
  const pasted = await page.evaluate(() => performance.now());
  const drawn = await page.evaluate(
    whenDrawn,
    `() => (document.querySelector('[data-testid=sanitized-output]')?.textContent ?? '').startsWith(${JSON.stringify(tag)})`,
  );
  const firstAnswer = await page.evaluate(() => window.__probe.answers.at(-1));
  // Keys at the end of the text: bursts under the 200 ms pause, then a pause that sends a
  // scan, and more keys while that scan is on its way.
  await area.press('Control+End');
  await page.evaluate(() => (window.__probe.echoes = []));
  await typeKeys(page, 'abcde', 60);
  await page.waitForTimeout(260);
  await typeKeys(page, 'fghij', 60);
  const sentBefore = await page.evaluate(() => window.__probe.answers.length);
  await waitUntil(page, (n) => window.__probe.answers.length > n && !document.body.innerText.includes('· scanning…'), sentBefore, 120000);
  const probe = await page.evaluate(() => window.__probe);
  const afterPaste = probe.longTasks.filter((l) => l.start >= pasted);
  const elements = await page.locator('[data-testid=sanitized-output] *').count();
  const drawnChars = await page.locator('[data-testid=sanitized-output]').evaluate((e) => e.textContent.length);
  const figures = {
    size: `${bytes / MB} MB`,
    paste: ms(pasted - pasteStart),
    scanAnswered: ms(firstAnswer.answered - firstAnswer.sent),
    drawnAfterAnswer: ms(drawn - firstAnswer.answered),
    echoMedian: ms(median(probe.echoes)),
    echoMax: ms(Math.max(...probe.echoes)),
    longestTaskAfterPaste: ms(Math.max(0, ...afterPaste.map((l) => l.duration))),
    scansSent: probe.answers.length,
    outputElements: elements,
    outputCharsDrawn: drawnChars,
  };
  t.diagnostic(`sanitize bench ${JSON.stringify(figures)}`);
  console.log('sanitize bench', figures);
  return { page, probe, figures, elements, drawnChars, tag };
}

describe('large texts', () => {
  for (const bytes of [1 * MB, 5 * MB]) {
    test(`${bytes / MB} MB in Raw Prompt: keys echo, the result is drawn, few elements`, async (t) => {
      const { page, probe, elements, drawnChars, tag } = await benchSanitize(t, bytes);
      assert.equal(probe.echoes.length, 10);
      // Time only catches a hang; the counts below catch a page that lays out the whole text.
      assert.ok(median(probe.echoes) < 10000, `a hang: echoes ${probe.echoes.map(Math.round)}`);
      assert.ok(elements < 400, `${elements} elements in the output`);
      assert.ok(drawnChars < 64 * 1024, `${drawnChars} characters drawn in the output`);
      const last = probe.answers.at(-1);
      assert.equal(last.length, bytes + 10);
      assert.ok((await page.getByLabel('Raw Prompt').inputValue()).endsWith('abcdefghij'));
      assert.ok((await page.locator('[data-testid=sanitized-output]').innerText()).startsWith(tag));
    });
  }

  test('1 MB test text in the Regex Builder: keys echo, 500 marks are drawn, few elements', async (t) => {
    const page = await pageWith({ viewport: { width: 1366, height: 768 } });
    await page.getByRole('button', { name: 'Regex Builder', exact: true }).click();
    await page.evaluate(installProbe);
    await page.getByLabel('Pattern').fill('person\\d+@example\\.com');
    const area = page.getByLabel('Test String');
    const pasteStart = await paste(page, area, bigText('regex-bench', MB));
    const pasted = await page.evaluate(() => performance.now());
    const drawn = await page.evaluate(
      whenDrawn,
      `() => document.querySelector('[data-testid=match-caption]').textContent === 'Matches (500+)' && document.querySelector('mark.match') !== null`,
    );
    const marked = await page.locator('[data-testid=highlight] *').count();
    await area.press('Control+End');
    await page.evaluate(() => (window.__probe.echoes = []));
    await typeKeys(page, 'abcdefghij', 60);
    await waitUntil(page, () => document.querySelector('[data-testid=match-caption]').textContent === 'Matches (500+)');
    const probe = await page.evaluate(() => window.__probe);
    const elements = Math.max(marked, await page.locator('[data-testid=highlight] *').count());
    const figures = {
      paste: ms(pasted - pasteStart),
      marksDrawn: ms(drawn - pasted),
      echoMedian: ms(median(probe.echoes)),
      echoMax: ms(Math.max(...probe.echoes)),
      longestTaskAfterPaste: ms(Math.max(0, ...probe.longTasks.filter((l) => l.start >= pasted).map((l) => l.duration))),
      highlightElements: elements,
    };
    t.diagnostic(`regex bench ${JSON.stringify(figures)}`);
    console.log('regex bench', figures);
    assert.equal(probe.echoes.length, 10);
    assert.ok(median(probe.echoes) < 10000, `a hang: echoes ${probe.echoes.map(Math.round)}`);
    assert.ok(elements < 400, `${elements} elements in the highlight`);
  });
});

describe('reference', () => {
  test('a bare text area on the same machine, same texts and keys', async (t) => {
    for (const bytes of [1 * MB, 5 * MB]) {
      const context = await session.browser.newContext({ viewport: { width: 1366, height: 768 } });
      try {
        const page = await context.newPage();
        await page.setContent('<textarea style="width:640px;height:480px;font:12px/1.4 monospace"></textarea>');
        await page.evaluate((text) => {
          const area = document.querySelector('textarea');
          area.focus();
          area.value = text;
          area.setSelectionRange(text.length, text.length);
        }, bigText('bare', bytes));
        await page.evaluate(() => {
          window.__VALDRIN_IPC__ = { invoke: async () => 'null' };
        });
        await page.evaluate(installProbe);
        await page.waitForTimeout(500);
        await typeKeys(page, 'abcdefghij', 60);
        await page.waitForTimeout(300);
        const echoes = await page.evaluate(() => window.__probe.echoes);
        const figures = { size: `${bytes / MB} MB`, echoMedian: ms(median(echoes)), echoMax: ms(Math.max(...echoes)) };
        t.diagnostic(`bare text area ${JSON.stringify(figures)}`);
      } finally {
        await context.close();
      }
    }
  });
});

// Runs in the page: where the boxes are in their view, to the pixel (a small window scrolls the
// view as a whole, which moves nothing inside it).
function boxPlaces() {
  const view = document.querySelector('.view > *');
  const origin = view.getBoundingClientRect().top - view.scrollTop;
  const place = (selector) => {
    const e = document.querySelector(selector);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return { top: r.top - origin, height: r.height };
  };
  return {
    prompt: place('textarea'),
    output: place('.output-box'),
    chips: place('.chips-row'),
    fileBar: place('.file-bar'),
    updatePanel: place('.update-panel'),
    sidePanels: place('.side-panels'),
  };
}

const scrollsInside = (page, selector) =>
  page.locator(selector).evaluate((e) => e.scrollHeight > e.clientHeight + 1);

describe('200 lines', () => {
  for (const [width, height] of [
    [800, 600],
    [1366, 768],
  ]) {
    test(`keep every box's height and the file bar's place at ${width}x${height}`, async () => {
      const page = await pageWith({ viewport: { width, height } });
      await firstResult(page);
      const area = page.getByLabel('Raw Prompt');
      const sample = await area.inputValue();
      const before = await page.evaluate(boxPlaces);
      const lines = Array.from({ length: 200 }, (_, i) => `line ${i + 1} of the long prompt`);
      await area.fill([sample, ...lines].join('\n'));
      await waitUntil(page, () => document.querySelector('[data-testid=sanitized-output]').textContent.includes('line 200'));
      assert.deepEqual(await page.evaluate(boxPlaces), before);
      assert.ok(await scrollsInside(page, 'textarea'));
      assert.ok(await scrollsInside(page, '.output-box'));

      await page.getByRole('button', { name: 'Regex Builder', exact: true }).click();
      await waitUntil(page, () => document.querySelector('[data-testid=match-caption]').textContent === 'Matches (2)');
      const regexBefore = await page.evaluate(boxPlaces);
      const testString = page.getByLabel('Test String');
      await testString.fill([await testString.inputValue(), ...lines].join('\n'));
      await waitUntil(page, () => document.querySelector('[data-testid=highlight]').textContent.includes('line 200'));
      await waitUntil(page, () => document.querySelector('[data-testid=match-caption]').textContent === 'Matches (2)');
      assert.deepEqual(await page.evaluate(boxPlaces), regexBefore);
      assert.ok(await scrollsInside(page, '[data-testid=highlight]'));
    });
  }
});

// Runs in the page: whether the focus ring of the focused element is cut by the window or by
// a box that clips its content while the element itself is whole in it (a control scrolled
// half out of sight is cut as a whole); null when nothing is focused.
function focusRingFault() {
  const e = document.activeElement;
  if (!e || e === document.body) return null;
  const name = (x) =>
    x.tagName.toLowerCase() +
    (typeof x.className === 'string' && x.className ? '.' + x.className.trim().split(/\s+/).join('.') : '') +
    (x.getAttribute('aria-label') ? `[${x.getAttribute('aria-label')}]` : ` "${(x.textContent ?? '').trim().slice(0, 24)}"`);
  const s = getComputedStyle(e);
  if (s.outlineStyle === 'none') return { element: name(e), fault: 'no focus ring' };
  const reach = parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth);
  const r = e.getBoundingClientRect();
  const ring = { left: r.left - reach, top: r.top - reach, right: r.right + reach, bottom: r.bottom + reach };
  const out = (rect, box) =>
    rect.left < box.left - 0.5 || rect.top < box.top - 0.5 || rect.right > box.right + 0.5 || rect.bottom > box.bottom + 0.5;
  const outside = (box) => out(ring, box) && !out(r, box);
  if (outside({ left: 0, top: 0, right: innerWidth, bottom: innerHeight })) return { element: name(e), fault: 'cut by the window' };
  for (let p = e.parentElement; p && p !== document.documentElement && p !== document.body; p = p.parentElement) {
    const ps = getComputedStyle(p);
    if (ps.overflowX === 'visible' && ps.overflowY === 'visible' && !/paint|strict|content/.test(ps.contain)) continue;
    const c = p.getBoundingClientRect();
    const left = c.left + p.clientLeft;
    const top = c.top + p.clientTop;
    if (outside({ left, top, right: left + p.clientWidth, bottom: top + p.clientHeight })) {
      return { element: name(e), fault: `cut by ${name(p).slice(0, 40)}` };
    }
  }
  return { element: name(e), fault: null };
}

// Tabs through every control of the current view from its top; the faults found.
async function tabThrough(page, where) {
  await page.evaluate(() => document.activeElement?.blur());
  const faults = [];
  const seen = new Set();
  for (let i = 0; i < 150; i++) {
    await page.keyboard.press('Tab');
    const found = await page.evaluate(focusRingFault);
    if (found === null) continue;
    if (seen.has(found.element) && i > 0 && found.element === [...seen][0]) break;
    seen.add(found.element);
    if (found.fault) faults.push(`${where}: ${found.element} ${found.fault}`);
  }
  return { faults, count: seen.size };
}

describe('focus ring', () => {
  for (const [width, height] of [
    [720, 560],
    [800, 600],
    [1366, 768],
  ]) {
    test(`is whole on every control of every view at ${width}x${height}`, async () => {
      const page = await pageWith({
        viewport: { width, height },
        storage: { valdrin_custom_patterns: '[{"id":"1","label":"Ticket","pattern":"T-\\\\d+"}]' },
      });
      await firstResult(page);
      const faults = [];
      for (const [view, button] of [
        ['sanitize', 'Sanitize'],
        ['regex', 'Regex Builder'],
        ['help', 'Help'],
      ]) {
        await page.getByRole('button', { name: button, exact: true }).click();
        if (view === 'regex') {
          await page.evaluate(() => document.querySelectorAll('.side-panels details').forEach((d) => (d.open = true)));
        }
        const { faults: found, count } = await tabThrough(page, `${view} ${width}x${height}`);
        assert.ok(count > 5, `${view}: only ${count} controls reached`);
        faults.push(...found);
      }
      assert.deepEqual(faults, []);
    });
  }
});
