// Browser e2e of the page against the back end: start-up, live sanitising, settings, copy,
// theme, the Regex Builder flows, Help, the file bar and the update panel; screenshots of each
// view in both themes go to out/. Run with `npm run e2e` in ui/.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import {
  backendClipboard,
  browserSession,
  calls,
  firstResult,
  outDir,
  setBackendClipboard,
  waitUntil,
} from './harness.mjs';

const BLUE_DARK = 'rgb(108, 155, 245)';
const BLUE_LIGHT = 'rgb(29, 79, 209)';

const session = browserSession();
const pageWith = (options) => session.pageWith(options);

const text = (page, selector) => page.locator(selector).innerText();
const sanitizeCalls = (page) => calls(page, 'sanitize_text');
const storage = (page) =>
  page.evaluate(() => ({
    theme: localStorage.getItem('valdrin_theme'),
    patterns: localStorage.getItem('valdrin_custom_patterns'),
  }));
const statValues = (page) => page.locator('.stat-value').allInnerTexts();

describe('start-up', () => {
  test('shows 100 and Low Risk before the first result, then the result and its chips', async () => {
    const page = await pageWith({ fakeClock: true });
    await page.clock.runFor(50);
    await waitUntil(page, () => window.__e2e.calls.some((c) => c.cmd === 'remember_settings'));
    assert.deepEqual(await calls(page, 'remember_settings'), [{ sensitivity: 60, mode: 'mask' }]);
    assert.deepEqual(await statValues(page), ['100', 'Low Risk']);
    const tone = await page.locator('.stat-value').first().evaluate((e) => getComputedStyle(e).color);
    assert.equal(tone, BLUE_DARK);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    assert.deepEqual(await storage(page), { theme: 'dark', patterns: '[]' });
    assert.equal((await sanitizeCalls(page)).length, 0);

    await page.clock.runFor(200);
    await firstResult(page);
    const [sent] = await sanitizeCalls(page);
    assert.equal(sent.sensitivity, 60);
    assert.equal(sent.mode, 'mask');
    assert.deepEqual(sent.customPatterns, []);
    const output = await text(page, '[data-testid=sanitized-output]');
    assert.ok(!output.includes('jane.doe@example.com'), output);
    const chips = await page.locator('.chip').allInnerTexts();
    assert.ok(chips.includes('Email Address × 1'), chips.join());
    assert.ok(chips.includes('API Key / Token × 1'), chips.join());
    assert.notEqual((await statValues(page))[0], '100');
  });

  test('bad stored values give the defaults and are written back', async () => {
    const page = await pageWith({
      storage: { valdrin_theme: 'Light', valdrin_custom_patterns: '{"id":"x"}' },
    });
    await waitUntil(page, () => localStorage.getItem('valdrin_custom_patterns') === '[]');
    assert.deepEqual(await storage(page), { theme: 'dark', patterns: '[]' });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  });

  test('a stored pattern without "pattern" is sent unchanged and keeps the result empty', async () => {
    const broken = '[{"id":"1","label":"Broken"}]';
    const page = await pageWith({ storage: { valdrin_custom_patterns: broken } });
    await waitUntil(page, () => window.__e2e.calls.some((c) => c.cmd === 'sanitize_text'));
    await page.waitForTimeout(300);
    const [sent] = await sanitizeCalls(page);
    assert.deepEqual(sent.customPatterns, JSON.parse(broken));
    assert.equal(await text(page, '[data-testid=sanitized-output]'), '');
    assert.equal(await text(page, '.pattern-line span'), '1 custom pattern active.');
    assert.equal(await page.locator('.caption-row .caption').nth(1).innerText(), 'SANITIZED OUTPUT');
  });
});

describe('live sanitising and settings', () => {
  test('typing without a 200 ms pause sends nothing until the pause', async () => {
    const page = await pageWith({ fakeClock: true });
    await page.clock.runFor(300);
    await firstResult(page);
    const before = (await sanitizeCalls(page)).length;
    const area = page.getByLabel('Raw Prompt');
    await area.fill('');
    for (const ch of 'mail bob@example.org') {
      await area.press(ch === ' ' ? 'Space' : ch);
      await page.clock.runFor(100);
    }
    assert.equal((await sanitizeCalls(page)).length, before);
    assert.match(await text(page, '.caption-row .caption >> nth=1'), /· scanning…/);
    await page.clock.runFor(200);
    await waitUntil(page, (n) => window.__e2e.calls.filter((c) => c.cmd === 'sanitize_text').length > n, before);
    const last = (await sanitizeCalls(page)).at(-1);
    assert.equal(last.text, 'mail bob@example.org');
    await waitUntil(page, () => !document.body.innerText.includes('· scanning…'));
    assert.deepEqual(await page.locator('.chip').allInnerTexts(), ['Email Address × 1']);
  });

  test('ten arrow presses send ten remember_settings and one sanitize_text', async () => {
    const page = await pageWith({ fakeClock: true });
    await page.clock.runFor(300);
    await firstResult(page);
    const before = (await sanitizeCalls(page)).length;
    const slider = page.getByLabel('Sensitivity');
    await slider.focus();
    for (let i = 0; i < 10; i++) {
      await slider.press('ArrowRight');
      await page.clock.runFor(50);
    }
    const remembered = await calls(page, 'remember_settings');
    assert.deepEqual(
      remembered.slice(1).map((c) => c.sensitivity),
      [61, 62, 63, 64, 65, 66, 67, 68, 69, 70],
    );
    assert.equal(await text(page, '.settings-row .value'), '70');
    await page.clock.runFor(250);
    await waitUntil(page, (n) => window.__e2e.calls.filter((c) => c.cmd === 'sanitize_text').length > n, before);
    const sent = (await sanitizeCalls(page)).slice(before);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].sensitivity, 70);
  });

  test('the mode buttons switch the mode and report it', async () => {
    const page = await pageWith();
    await firstResult(page);
    assert.deepEqual(await page.locator('.settings-row .btn').allInnerTexts(), ['MASK', 'TOKENIZE', 'REMOVE']);
    await page.getByRole('button', { name: 'REMOVE' }).click();
    await waitUntil(page, () => window.__e2e.calls.filter((c) => c.cmd === 'remember_settings').length === 2);
    assert.deepEqual((await calls(page, 'remember_settings'))[1], { sensitivity: 60, mode: 'remove' });
    await waitUntil(page, () => window.__e2e.calls.some((c) => c.cmd === 'sanitize_text' && c.args.mode === 'remove'));
    const color = await page.getByRole('button', { name: 'REMOVE' }).evaluate((e) => getComputedStyle(e).color);
    assert.equal(color, BLUE_DARK);
  });

  test('Copy Safe Prompt does nothing before a result, then copies the result', async () => {
    const page = await pageWith({ fakeClock: true });
    await page.clock.runFor(50);
    await page.getByRole('button', { name: 'Copy Safe Prompt' }).click();
    assert.equal(await page.locator('.confirm').count(), 0);
    await page.clock.runFor(250);
    await firstResult(page);
    await page.getByRole('button', { name: 'Copy Safe Prompt' }).click();
    await waitUntil(page, () => document.querySelector('.confirm')?.textContent === 'Copied sanitized text to clipboard.');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, await text(page, '[data-testid=sanitized-output]'));
    await page.clock.runFor(2600);
    await waitUntil(page, () => document.querySelector('.confirm') === null);
  });

  test('switching to Help and back keeps the text, the result and the stat boxes only on Sanitize', async () => {
    const page = await pageWith();
    await firstResult(page);
    await page.getByLabel('Raw Prompt').fill('keep me a@b.io');
    await waitUntil(page, () => document.querySelector('[data-testid=sanitized-output]').textContent.includes('keep me'));
    await page.getByRole('button', { name: 'Help', exact: true }).click();
    assert.equal(await page.locator('.stat-box').count(), 0);
    await page.getByRole('button', { name: 'Sanitize', exact: true }).click();
    assert.equal(await page.getByLabel('Raw Prompt').inputValue(), 'keep me a@b.io');
    assert.match(await text(page, '[data-testid=sanitized-output]'), /^keep me /);
    assert.equal(await page.locator('.stat-box').count(), 2);
  });
});

describe('theme', () => {
  test('the toggle switches the palette and is kept across a reload', async () => {
    const page = await pageWith();
    const toggle = page.getByTitle('Toggle light / dark theme');
    assert.equal(await toggle.innerText(), '☀ Light');
    await toggle.click();
    assert.equal(await toggle.innerText(), '☾ Dark');
    await waitUntil(page, () => document.documentElement.dataset.theme === 'light');
    await waitUntil(page, () => localStorage.getItem('valdrin_theme') === 'light');
    await page.reload();
    await waitUntil(page, () => document.documentElement.dataset.theme === 'light');
    // The colours ease over 0.15 s; wait for the end of the transition.
    await waitUntil(page, () => getComputedStyle(document.body).backgroundColor === 'rgb(243, 245, 248)');
    assert.equal(await page.getByTitle('Toggle light / dark theme').innerText(), '☾ Dark');
  });
});

describe('Regex Builder', () => {
  const goToRegex = async (page) => {
    await page.getByRole('button', { name: 'Regex Builder', exact: true }).click();
    await page.locator('.regex-view').waitFor();
  };

  test('opens with the email snippet and its two matches', async () => {
    const page = await pageWith();
    await goToRegex(page);
    await waitUntil(page, () => document.querySelector('[data-testid=match-caption]').textContent === 'Matches (2)');
    assert.deepEqual(await page.locator('mark.match').allInnerTexts(), [
      'jane.doe@example.com',
      'billing@northwind.co.uk',
    ]);
    assert.equal(await page.getByLabel('Label', { exact: true }).inputValue(), '');
  });

  test('600 matches show as 500+, Match Details lists 50', async () => {
    const page = await pageWith();
    await goToRegex(page);
    await page.getByLabel('Pattern').fill('x');
    await page.getByLabel('Test String').fill('x'.repeat(600));
    await waitUntil(page, () => document.querySelector('[data-testid=match-caption]').textContent === 'Matches (500+)');
    const details = page.locator('details.match-details');
    assert.equal(await details.locator('summary').innerText(), 'Match Details (500)');
    await details.locator('summary').click();
    assert.equal(await details.locator('.match-entry').count(), 50);
  });

  test('a syntax error disables saving; warnings follow the pattern', async () => {
    const page = await pageWith();
    await goToRegex(page);
    await page.getByLabel('Label', { exact: true }).fill('X');
    await page.getByLabel('Pattern').fill('(');
    await waitUntil(page, () => document.querySelector('.messages').textContent.startsWith('Syntax error: '));
    assert.ok(await page.getByRole('button', { name: 'Save as Custom Pattern' }).isDisabled());
    await page.getByLabel('Pattern').fill('(a+)+');
    await waitUntil(page, () => document.querySelector('.messages').textContent.startsWith('⚠ This looks like'));
    assert.ok(await page.getByRole('button', { name: 'Save as Custom Pattern' }).isEnabled());
  });

  test('save, update the same entry, use it in the next sanitise, delete while editing', async () => {
    const page = await pageWith();
    await firstResult(page);
    await goToRegex(page);
    await page.getByLabel('Pattern').fill('ENG-\\d+');
    await page.getByRole('button', { name: 'i', exact: true }).click();
    await page.getByLabel('Label', { exact: true }).fill('  Ticket  ');
    await page.getByRole('button', { name: 'Save as Custom Pattern' }).click();
    assert.equal(await text(page, '.save-message'), 'Saved — "Ticket" is active in Sanitize.');
    // The list is written back after the page has drawn the change.
    await waitUntil(page, () => localStorage.getItem('valdrin_custom_patterns') !== '[]');
    let stored = JSON.parse((await storage(page)).patterns);
    assert.equal(stored.length, 1);
    assert.deepEqual({ ...stored[0], id: undefined }, { id: undefined, label: 'Ticket', pattern: 'ENG-\\d+', flags: 'i' });
    const id = stored[0].id;
    assert.match(id, /^[0-9a-f-]{36}$/);

    await page.getByLabel('Label', { exact: true }).fill('Ticket ID');
    await page.getByRole('button', { name: 'Update Pattern' }).click();
    assert.match(await text(page, '.save-message'), /^Updated — "Ticket ID"/);
    await waitUntil(page, () => localStorage.getItem('valdrin_custom_patterns').includes('"Ticket ID"'));
    stored = JSON.parse((await storage(page)).patterns);
    assert.deepEqual(stored.map((p) => [p.id, p.label]), [[id, 'Ticket ID']]);
    assert.equal(await text(page, '.my-patterns summary'), 'My Patterns (1)');

    // The list change restarts live sanitising although Sanitize is not shown.
    await waitUntil(page, () =>
      window.__e2e.calls.some((c) => c.cmd === 'sanitize_text' && c.args.customPatterns.length === 1),
    );
    await page.getByRole('button', { name: '← Back to Sanitize' }).click();
    await page.getByLabel('Raw Prompt').fill('Fixed in eng-4821 today.');
    await waitUntil(page, () => [...document.querySelectorAll('.chip')].some((c) => c.textContent === 'Ticket ID × 1'));
    const last = (await sanitizeCalls(page)).at(-1);
    assert.deepEqual(last.customPatterns, stored);
    assert.equal(await text(page, '.pattern-line span'), '1 custom pattern active.');

    await goToRegex(page);
    await page.locator('.saved-pattern').getByRole('button', { name: 'edit' }).click();
    assert.equal(await page.getByLabel('Pattern').inputValue(), 'ENG-\\d+');
    assert.ok(await page.getByRole('button', { name: 'Update Pattern' }).isVisible());
    await page.locator('.saved-pattern').getByRole('button', { name: 'delete' }).click();
    assert.equal(await page.getByLabel('Pattern').inputValue(), '');
    assert.equal(await page.getByLabel('Label', { exact: true }).inputValue(), '');
    assert.equal(await page.locator('.btn.flag.active').count(), 0);
    assert.ok(await page.getByRole('button', { name: 'Save as Custom Pattern' }).isVisible());
    await waitUntil(page, () => localStorage.getItem('valdrin_custom_patterns') === '[]');
  });

  test('a backtracking pattern is stopped after its time limit while the page keeps responding', async () => {
    const page = await pageWith();
    await goToRegex(page);
    await waitUntil(page, () => document.querySelector('[data-testid=match-caption]').textContent === 'Matches (2)');
    // The page's thread records its longest pause between two 20 ms ticks.
    await page.evaluate(() => {
      window.__longestPause = 0;
      let last = performance.now();
      setInterval(() => {
        const now = performance.now();
        window.__longestPause = Math.max(window.__longestPause, now - last);
        last = now;
      }, 20);
    });
    const hang = 'a'.repeat(40) + '!';
    await page.getByLabel('Test String').fill(hang);
    await page.getByLabel('Pattern').fill('(a+)+$');
    const started = Date.now();
    // While the preview runs, typing still reaches the page.
    await page.waitForTimeout(500);
    await page.getByLabel('Label', { exact: true }).fill('typed meanwhile');
    assert.equal(await page.getByLabel('Label', { exact: true }).inputValue(), 'typed meanwhile');
    assert.equal(await page.locator('[data-testid=preview-timeout]').count(), 0);

    // The bounds catch a hang only: a loaded machine may be slow, but a run that nothing
    // stops, or one on the page's thread, never ends.
    await page.locator('[data-testid=preview-timeout]').waitFor({ timeout: 10_000 });
    const elapsed = Date.now() - started;
    assert.ok(elapsed < 10_000, `answered after ${elapsed} ms`);
    assert.match(await text(page, '[data-testid=preview-timeout]'), /took too long on this text.*linear time/);
    const longestPause = await page.evaluate(() => window.__longestPause);
    assert.ok(longestPause < 5000, `the page's thread was held for ${longestPause} ms`);
    assert.equal(await text(page, '[data-testid=highlight]'), hang);
    assert.equal(await page.locator('mark.match').count(), 0);
    assert.equal(await text(page, '[data-testid=match-caption]'), 'MATCHES');
    // The ended worker is replaced: the next pattern is previewed as before.
    await page.getByLabel('Pattern').fill('a+');
    await waitUntil(page, () => document.querySelector('[data-testid=match-caption]').textContent === 'Matches (1)');
    assert.equal(await page.locator('[data-testid=preview-timeout]').count(), 0);
  });

  test('new test text is shown unmarked until its own preview arrives', async () => {
    const page = await pageWith({ fakeClock: true });
    await page.clock.runFor(50);
    await goToRegex(page);
    await page.getByLabel('Pattern').fill('foo');
    await page.getByLabel('Test String').fill('abc foo def');
    await page.clock.runFor(300);
    await waitUntil(page, () => document.querySelector('mark.match')?.textContent === 'foo');
    await page.getByLabel('Test String').fill('xyz');
    assert.equal(await text(page, '[data-testid=highlight]'), 'xyz');
    assert.equal(await page.locator('mark.match').count(), 0);
    await page.clock.runFor(300);
    await waitUntil(page, () => document.querySelector('[data-testid=match-caption]').textContent === 'Matches ');
  });

  test('Match Details shows the two spaces between groups', async () => {
    const page = await pageWith();
    await goToRegex(page);
    await page.getByLabel('Pattern').fill('(?<x>a)(b)');
    await page.getByLabel('Test String').fill('ab');
    await waitUntil(page, () => document.querySelector('[data-testid=match-caption]').textContent === 'Matches (1)');
    await page.locator('details.match-details summary').click();
    assert.deepEqual(await page.locator('.match-entry .match-groups').allInnerTexts(), [
      'groups: (1) "a"  (2) "b"',
      'named: x="a"',
    ]);
  });

  test('the example builder writes a pattern that Use This Pattern takes over', async () => {
    const page = await pageWith();
    await goToRegex(page);
    assert.equal(await text(page, '[data-testid=generated-pattern]'), '[A-Z]{4}-\\d{4}');
    await page.locator('.run[data-run="4821"] .run-text').click();
    assert.equal(await text(page, '[data-testid=generated-pattern]'), '[A-Z]{4}-4821');
    await page.getByLabel('Whole word only').check();
    await page.getByRole('button', { name: 'Use This Pattern ↑' }).click();
    assert.equal(await page.getByLabel('Pattern').inputValue(), '\\b[A-Z]{4}-4821\\b');
    await page.getByLabel('Example').fill('');
    assert.equal(await text(page, '[data-testid=generated-pattern]'), '(type an example above)');
    assert.ok(await page.getByRole('button', { name: 'Use This Pattern ↑' }).isDisabled());
  });
});

describe('Help', () => {
  test('shows its six sections and leads to the other views', async () => {
    const page = await pageWith();
    await firstResult(page);
    await page.getByRole('button', { name: 'Full disclaimer' }).click();
    const titles = await page.locator('.help-section > summary').allInnerTexts();
    assert.deepEqual(titles, [
      'Disclaimer — please read',
      'Sanitize — cleaning a prompt before you send it',
      'Clean Clipboard Now',
      'Clean a File',
      'Regex Builder — catching things specific to you',
      'What never leaves this machine',
    ]);
    const body = await text(page, '.help-view');
    assert.ok(body.includes('bound to the keyboard shortcut Ctrl+Shift+V, which works from anywhere'));
    assert.ok(body.includes('Plain text and code files (.txt, .md, .json, .csv, .log, and more) are cleaned in place'));
    assert.ok(body.includes('mask shows a partial value (e.g. sk-live-4f9...), tokenize swaps in a placeholder like [HIDDEN_API_KEY_1], remove'));
    assert.ok(body.includes('"AS IS"'));
    await page.getByRole('button', { name: 'Go to Regex Builder →' }).click();
    await page.locator('.regex-view').waitFor();
    await page.getByRole('button', { name: 'Help', exact: true }).click();
    await page.getByRole('button', { name: 'Go to Sanitize →' }).click();
    assert.ok((await page.getByLabel('Raw Prompt').inputValue()).includes('jane.doe@example.com'));
  });
});

describe('panels', () => {
  test('the file bar cleans a picked file, keeps it when the dialog is cancelled, and opens it', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'valdrin-e2e-'));
    after(() => rmSync(dir, { recursive: true, force: true }));
    const input = join(dir, 'notes.txt');
    writeFileSync(input, 'contact: ops@example.com\n');
    const page = await pageWith();
    await page.evaluate((p) => (window.__e2e.dialogAnswer = p), input);
    await page.getByRole('button', { name: 'Clean a File…' }).click();
    await waitUntil(page, () => document.querySelector('.file-message').textContent.includes('cleaned'));
    assert.equal(await text(page, '.file-message'), '1 leak cleaned. Wrote a cleaned copy in the original format:');
    const output = await text(page, '.output-path');
    assert.equal(output, join(dir, 'notes.clean.txt'));
    assert.ok(!readFileSync(output, 'utf8').includes('ops@example.com'));
    const [dialog] = await calls(page, 'plugin:dialog|open');
    assert.equal(dialog.options.filters[0].extensions.length, 35);
    assert.deepEqual(dialog.options.filters[1], { name: 'All Files', extensions: ['*'] });

    await page.evaluate(() => (window.__e2e.dialogAnswer = null));
    await page.getByRole('button', { name: 'Clean a File…' }).click();
    await page.waitForTimeout(200);
    assert.equal(await text(page, '.output-path'), output);
    await page.getByRole('button', { name: 'Open File' }).click();
    await waitUntil(page, () => window.__e2e.opened.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__e2e.opened), [
      { cmd: 'plugin:opener|open_path', args: { path: output } },
    ]);

    await page.evaluate((p) => (window.__e2e.dialogAnswer = p), join(dir, 'missing.txt'));
    await page.getByRole('button', { name: 'Clean a File…' }).click();
    await waitUntil(page, () => document.querySelector('.file-message').textContent.startsWith("Couldn't clean file: "));
    assert.match(await text(page, '.file-message'), /^Couldn't clean file: file error: /);
    assert.equal(await page.locator('.output-path').count(), 0);
  });

  test('a failing update check shows its error after the prefix and enables the button again', async () => {
    const page = await pageWith();
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await waitUntil(
      page,
      () => document.querySelector('.update-message').textContent.startsWith("Couldn't check for updates: "),
      undefined,
      30000,
    );
    assert.match(await text(page, '.update-message'), /^Couldn't check for updates: \S/);
    assert.ok(await page.getByRole('button', { name: 'Check for Updates' }).isEnabled());
    assert.equal(await page.locator('.whats-new').count(), 0);
  });

  test('an available update shows Download and What’s new', async () => {
    const page = await pageWith();
    await page.evaluate(() => {
      window.__e2e.overrides.check_for_update = {
        ok: {
          updateAvailable: true,
          currentVersion: '0.1.1',
          latestVersion: '0.2.0',
          downloadUrl: 'https://downloads.invalid/valdrin-0.2.0.msi',
          notes: 'not shown',
          history: [
            { version: '0.2.0', pubDate: '2026-12-01T09:00:00Z', changes: ['Faster scans', 'New icon'] },
            { version: '0.1.1', pubDate: '2026', changes: [] },
          ],
        },
      };
    });
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await waitUntil(page, () => document.querySelector('.update-message').textContent.startsWith('Version'));
    assert.equal(await text(page, '.update-message'), "Version 0.2.0 is available (you're on 0.1.1).");
    await page.getByRole('button', { name: 'Download 0.2.0' }).click();
    await waitUntil(page, () => window.__e2e.opened.length === 1);
    assert.deepEqual((await page.evaluate(() => window.__e2e.opened))[0].args, {
      url: 'https://downloads.invalid/valdrin-0.2.0.msi',
    });
    const SLATE_DARK = 'rgb(163, 178, 199)';
    assert.equal(await page.locator('.whats-new summary').evaluate((e) => getComputedStyle(e).color), SLATE_DARK);
    await page.locator('.whats-new summary').click();
    const blocks = await page.locator('.history-entry').allInnerTexts();
    assert.match(blocks[0], /^0\.2\.0 · 2026-12-01\n/);
    assert.match(blocks[0], /Faster scans/);
    assert.match(blocks[1], /^0\.1\.1 · 2026$/m);
    assert.ok(!(await text(page, '.update-panel')).includes('not shown'));
    await page.screenshot({ path: join(outDir, 'sanitize-update-dark.png') });
  });

  test('Clean Clipboard Now cleans the back end clipboard and its message clears', async () => {
    const page = await pageWith();
    const message = () => document.querySelector('.clipboard-bar .error')?.textContent ?? null;
    await setBackendClipboard(session.server.url, 'reach me at sam@example.com');
    await page.getByRole('button', { name: 'Clean Clipboard Now' }).click();
    await waitUntil(page, () => document.querySelector('.clipboard-bar .error')?.textContent.endsWith('.'));
    assert.equal(await page.evaluate(message), '1 leak cleaned from your clipboard.');
    assert.ok(!(await backendClipboard(session.server.url)).includes('sam@example.com'));
    const [sent] = await calls(page, 'clean_clipboard');
    assert.deepEqual(sent, { sensitivity: 60, mode: 'mask', customPatterns: [] });

    await setBackendClipboard(session.server.url, 'nothing to see');
    await page.getByRole('button', { name: 'Clean Clipboard Now' }).click();
    await waitUntil(page, () => document.querySelector('.clipboard-bar .error')?.textContent === 'Clipboard is already clean.');
    await waitUntil(page, () => document.querySelector('.clipboard-bar .error') === null, undefined, 6000);
  });
});

describe('screenshots', () => {
  test('each view in both themes', async () => {
    const page = await pageWith();
    await firstResult(page);
    for (const theme of ['dark', 'light']) {
      if (theme === 'light') await page.getByTitle('Toggle light / dark theme').click();
      for (const [view, button] of [
        ['sanitize', 'Sanitize'],
        ['regex', 'Regex Builder'],
        ['help', 'Help'],
      ]) {
        await page.getByRole('button', { name: button, exact: true }).click();
        await page.waitForTimeout(400);
        await page.screenshot({ path: join(outDir, `${view}-${theme}.png`) });
      }
    }
    const accent = await page.locator('.btn.active').first().evaluate((e) => getComputedStyle(e).color);
    assert.equal(accent, BLUE_LIGHT);
  });
});
