// Stand-in for ipc_bridge_server in browser tests: serves the built page from a folder and
// answers POST /invoke/<cmd> with plausible records made by a tiny e-mail/API-key finder, and
// keeps an in-memory clipboard. Same protocol as ipc_bridge_server (see harness.mjs).
// Usage: node stub_server.mjs <dist-folder>
import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { basename, dirname, extname, join, normalize, resolve } from 'node:path';

const root = resolve(process.argv[2]);
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };

const EMAIL = /[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g;
const API_KEY = /\b(?:sk|pk|rk)-(?:live|test)-[A-Za-z0-9]{6,}\b/g;
const MASK = { EMAIL: 'Masked_Email', API_KEY: 'HIDDEN_API_KEY' };
const WEIGHT = { EMAIL: 15, API_KEY: 40, CUSTOM: 20 };

class ArgError extends Error {}

let clipboard = null;

function readPatterns(args, cmd) {
  const list = args.customPatterns;
  if (!Array.isArray(list)) throw new ArgError(`invalid args \`customPatterns\` for command \`${cmd}\``);
  for (const p of list) {
    for (const key of ['id', 'label', 'pattern']) {
      if (typeof p?.[key] !== 'string') {
        throw new ArgError(`invalid args \`customPatterns\` for command \`${cmd}\`: missing field \`${key}\``);
      }
    }
  }
  return list;
}

function findAll(text, patterns) {
  const found = [];
  const add = (re, type, customLabel) => {
    for (const m of text.matchAll(re)) {
      if (m[0] === '') continue;
      found.push({ type, index: m.index, length: m[0].length, customLabel });
    }
  };
  add(EMAIL, 'EMAIL');
  add(API_KEY, 'API_KEY');
  for (const p of patterns) {
    let re;
    try {
      re = new RegExp(p.pattern, 'g' + (p.flags?.includes('i') ? 'i' : ''));
    } catch {
      continue;
    }
    add(re, 'CUSTOM', p.label);
  }
  found.sort((a, b) => a.index - b.index);
  const kept = [];
  let end = 0;
  for (const f of found) {
    if (f.index < end) continue;
    kept.push(f);
    end = f.index + f.length;
  }
  return kept;
}

function sanitize(text, mode, patterns) {
  const found = findAll(text, patterns);
  const counters = new Map();
  let out = '';
  let cursor = 0;
  const findings = [];
  for (const f of found) {
    out += text.slice(cursor, f.index);
    const label = f.type === 'CUSTOM' ? f.customLabel.trim().replace(/\s/g, '_') : MASK[f.type];
    const n = (counters.get(label) ?? 0) + 1;
    counters.set(label, n);
    if (mode === 'mask') out += `[${label}_${n}]`;
    else if (mode === 'tokenize') out += '[TOKEN_' + String(n).padStart(6, '0') + ']';
    cursor = f.index + f.length;
    const finding = {
      type: f.type,
      start: Buffer.byteLength(text.slice(0, f.index)),
      end: Buffer.byteLength(text.slice(0, cursor)),
    };
    if (f.type === 'CUSTOM') finding.customLabel = f.customLabel;
    findings.push(finding);
  }
  out += text.slice(cursor);
  const leakScore = Math.max(0, 100 - findings.reduce((s, f) => s + WEIGHT[f.type], 0));
  return { sanitized: out, findings, leakScore };
}

function readMode(args, cmd) {
  if (!['mask', 'remove', 'tokenize'].includes(args.mode)) {
    throw new ArgError(`invalid args \`mode\` for command \`${cmd}\`: unknown variant`);
  }
  return args.mode;
}

function readSensitivity(args, cmd) {
  const s = args.sensitivity;
  if (!Number.isInteger(s) || s < 0 || s > 255) {
    throw new ArgError(`invalid args \`sensitivity\` for command \`${cmd}\``);
  }
  return s;
}

const COMMANDS = {
  remember_settings(args) {
    readSensitivity(args, 'remember_settings');
    readMode(args, 'remember_settings');
    return null;
  },
  sanitize_text(args) {
    if (typeof args.text !== 'string') throw new ArgError('invalid args `text` for command `sanitize_text`');
    readSensitivity(args, 'sanitize_text');
    const mode = readMode(args, 'sanitize_text');
    return sanitize(args.text, mode, readPatterns(args, 'sanitize_text'));
  },
  clean_clipboard(args) {
    readSensitivity(args, 'clean_clipboard');
    const mode = readMode(args, 'clean_clipboard');
    const patterns = readPatterns(args, 'clean_clipboard');
    if (clipboard === null) throw new Error('clipboard error: the clipboard holds no text');
    const result = sanitize(clipboard, mode, patterns);
    const changed = result.findings.length > 0;
    if (changed) clipboard = result.sanitized;
    return { findingsCount: result.findings.length, leakScore: result.leakScore, changed };
  },
  clean_file(args) {
    if (typeof args.path !== 'string') throw new ArgError('invalid args `path` for command `clean_file`');
    readSensitivity(args, 'clean_file');
    const mode = readMode(args, 'clean_file');
    const patterns = readPatterns(args, 'clean_file');
    let text;
    try {
      text = readFileSync(args.path, 'utf8');
    } catch (e) {
      throw new Error(`file error: couldn't read file: ${e.code ?? e.message}`);
    }
    const result = sanitize(text, mode, patterns);
    const ext = extname(args.path);
    const outputPath = join(dirname(args.path), `${basename(args.path, ext)}.clean${ext}`);
    writeFileSync(outputPath, result.sanitized);
    return {
      outputPath,
      findingsCount: result.findings.length,
      leakScore: result.leakScore,
      formatPreserved: true,
    };
  },
  check_for_update() {
    throw new Error("couldn't reach valdrin.example: dns error: failed to lookup address information");
  },
};

function answer(res, envelope) {
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end(JSON.stringify(envelope));
}

function serveAsset(req, res) {
  let path = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/\/$/, '');
  for (const candidate of [path, path + '.html', path + '/index.html', '/index.html']) {
    const file = join(root, normalize(candidate).replace(/^(\.\.[/\\])+/, ''));
    if (file.startsWith(root) && existsSync(file) && statSync(file).isFile()) {
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(readFileSync(file));
      return;
    }
  }
  res.writeHead(404);
  res.end();
}

function readBody(req, then) {
  let body = '';
  req.setEncoding('utf8');
  req.on('data', (chunk) => (body += chunk));
  req.on('end', () => then(body));
}

const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  if (path === '/test/clipboard' && req.method === 'PUT') {
    return readBody(req, (body) => {
      clipboard = body;
      res.writeHead(204);
      res.end();
    });
  }
  if (path === '/test/clipboard' && req.method === 'GET') {
    res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' });
    return res.end(clipboard ?? '');
  }
  const invoke = /^\/invoke\/(.+)$/.exec(path);
  if (req.method !== 'POST' || !invoke) return serveAsset(req, res);
  readBody(req, (body) => {
    const cmd = decodeURIComponent(invoke[1]);
    const run = Object.hasOwn(COMMANDS, cmd) ? COMMANDS[cmd] : null;
    if (!run) return answer(res, { ok: false, error: `command ${cmd} not found` });
    try {
      answer(res, { ok: true, value: run(JSON.parse(body || '{}')) });
    } catch (e) {
      answer(res, { ok: false, error: e.message });
    }
  });
});

server.listen(0, '127.0.0.1', () => {
  console.log(`listening on http://127.0.0.1:${server.address().port}`);
});
