// Browser e2e harness: starts the back-end server, launches Debian's chromium through
// playwright-core, and opens the page with a test bridge that forwards every invoke to the
// server and records the calls.
//
// Server protocol (tests/e2e/ipc_bridge_server, or stub_server.mjs standing in for it):
// - started without arguments; prints one line "listening on http://127.0.0.1:<port>/";
// - GET <path>: the page's files, with the fallback order path, path + ".html",
//   path + "/index.html", "/index.html";
// - POST /invoke/<cmd> (cmd percent-encoded), body = the arguments' JSON text: status 200 and
//   {"ok":true,"value":<answer>} or {"ok":false,"error":<error value>};
// - PUT /test/clipboard sets the back end's in-memory clipboard text, GET reads it.
// The plugin commands never reach the server: the test bridge answers them itself.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { after, before } from 'node:test';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = join(here, '..', '..');
// playwright-core is installed with the page's packages in ui/.
const { chromium } = createRequire(join(repoRoot, 'ui', 'package.json'))('playwright-core');
export const outDir = join(here, 'out');

// Which back end answers the page: switch to the real one by changing this line.
const SERVER = process.env.VALDRIN_E2E_SERVER === 'real' ? 'real' : 'stub';

const SERVER_COMMANDS = {
  stub: ['node', [join(here, 'stub_server.mjs'), join(repoRoot, 'ui', 'dist')]],
  // The lead's program, from a build folder (VALDRIN_IPC_BRIDGE_SERVER names it).
  real: [process.env.VALDRIN_IPC_BRIDGE_SERVER ?? join(repoRoot, 'build', 'ci', 'tests', 'e2e', 'ipc_bridge_server'), []],
};

export const usingStub = SERVER === 'stub';

export function startServer() {
  const [cmd, args] = SERVER_COMMANDS[SERVER];
  const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolvePromise, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`${cmd} printed no address`)), 15000);
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`${cmd} exited with ${code}`)));
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      const m = /http:\/\/127\.0\.0\.1:\d+/.exec(seen);
      if (!m) return;
      clearTimeout(timer);
      resolvePromise({ url: m[0], stop: () => child.kill('SIGTERM') });
    });
  });
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Runs in the page before its own script: the bridge the shell would inject.
function installTestBridge() {
  const e2e = { calls: [], overrides: {}, dialogAnswer: null, opened: [] };
  window.__e2e = e2e;
  window.__VALDRIN_IPC__ = {
    async invoke(cmd, argsJson) {
      const args = JSON.parse(argsJson);
      e2e.calls.push({ cmd, args });
      const override = e2e.overrides[cmd];
      if (override) {
        if ('error' in override) throw JSON.stringify(override.error);
        return JSON.stringify(override.ok);
      }
      if (cmd === 'plugin:dialog|open') return JSON.stringify(e2e.dialogAnswer);
      if (cmd.startsWith('plugin:opener|')) {
        e2e.opened.push({ cmd, args });
        return 'null';
      }
      const res = await fetch('/invoke/' + encodeURIComponent(cmd), {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: argsJson,
      });
      if (!res.ok) throw JSON.stringify(`bridge server answered ${res.status}`);
      const envelope = await res.json();
      if (envelope.ok) return JSON.stringify(envelope.value);
      throw JSON.stringify(envelope.error);
    },
  };
}

/** A fresh context (own local storage) with the test bridge; `storage` is put in first. */
export async function openPage(
  browser,
  url,
  { storage = null, fakeClock = false, viewport = { width: 1280, height: 800 } } = {},
) {
  const context = await browser.newContext({ viewport });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: url });
  const page = await context.newPage();
  if (storage) {
    // Seed storage once, from a page of the same origin, before the page under test starts.
    await page.route(url + '/__seed', (route) =>
      route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>seed</title>' }),
    );
    await page.goto(url + '/__seed');
    await page.evaluate((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
  }
  await page.addInitScript(installTestBridge);
  if (fakeClock) {
    // Paused: no page timer fires until the test advances the clock.
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await page.clock.pauseAt(new Date('2026-01-01T00:00:01Z'));
  }
  await page.goto(url + '/');
  return { page, context };
}

export const calls = (page, cmd) =>
  page.evaluate((c) => window.__e2e.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);

/** Polls from the test side, so it also works while the page runs on a fake clock. */
export async function waitUntil(page, fn, arg, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + fn.toString());
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** The back end's in-memory clipboard (both servers keep one for tests). */
export async function setBackendClipboard(url, text) {
  const res = await fetch(url + '/test/clipboard', { method: 'PUT', body: text });
  if (!res.ok) throw new Error('clipboard PUT answered ' + res.status);
}

export async function backendClipboard(url) {
  return (await fetch(url + '/test/clipboard')).text();
}

// A test file's back end and browser: started before its tests and stopped after them, with
// every page opened through `pageWith` in a context of its own that is closed at the end.
export function browserSession() {
  const session = { server: null, browser: null };
  const contexts = [];
  before(async () => {
    session.server = await startServer();
    session.browser = await launchBrowser();
    mkdirSync(outDir, { recursive: true });
  });
  after(async () => {
    for (const c of contexts) await c.close().catch(() => {});
    await session.browser?.close();
    session.server?.stop();
  });
  session.pageWith = async (options) => {
    const { page, context } = await openPage(session.browser, session.server.url, options);
    contexts.push(context);
    return page;
  };
  return session;
}

// Waits for the first sanitised text of a page.
export const firstResult = (page) =>
  waitUntil(page, () => document.querySelector('[data-testid=sanitized-output]')?.textContent !== '');
