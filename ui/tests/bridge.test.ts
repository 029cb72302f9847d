import { afterEach, describe, expect, it } from 'vitest';
import { errorText, invokeCommand } from '../src/bridge';
import { shortcutLabel } from '../src/content';

const g = globalThis as unknown as { window?: unknown };

function withBridge(invoke: (cmd: string, args: string) => Promise<string>) {
  const calls: [string, string][] = [];
  g.window = {
    __VALDRIN_IPC__: {
      invoke: (cmd: string, args: string) => {
        calls.push([cmd, args]);
        return invoke(cmd, args);
      },
    },
  };
  return calls;
}

afterEach(() => {
  delete g.window;
});

describe('invokeCommand', () => {
  it('sends the arguments as compact JSON without undefined keys and decodes the answer', async () => {
    const calls = withBridge(async () => '{"sanitized":"x","findings":[],"leakScore":100}');
    const answer = await invokeCommand('sanitize_text', { text: 'a', sensitivity: 60, flags: undefined });
    expect(calls).toEqual([['sanitize_text', '{"text":"a","sensitivity":60}']]);
    expect(answer).toEqual({ sanitized: 'x', findings: [], leakScore: 100 });
  });

  it('sends an empty object when there are no arguments', async () => {
    const calls = withBridge(async () => 'null');
    expect(await invokeCommand('check_for_update')).toBeNull();
    expect(calls[0][1]).toBe('{}');
  });

  it.each([
    ['"file error: couldn\'t parse PDF: bad xref"', "file error: couldn't parse PDF: bad xref"],
    ['not json at all', 'not json at all'],
    [new Error('"clipboard error: no text"'), 'clipboard error: no text'],
  ])('rejects with the decoded error value of %s', async (reason, text) => {
    withBridge(() => Promise.reject(reason));
    const error = await invokeCommand('clean_file', {}).catch((e: unknown) => e);
    expect(errorText(error)).toBe(text);
  });

  it('rejects when no bridge was injected', async () => {
    g.window = {};
    await expect(invokeCommand('remember_settings', {})).rejects.toBe('IPC bridge not available');
  });
});

describe('shortcutLabel', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', 'Cmd+Shift+V'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'Cmd+Shift+V'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0)', 'Cmd+Shift+V'],
    ['Mozilla/5.0 (iPod touch)', 'Cmd+Shift+V'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Ctrl+Shift+V'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Ctrl+Shift+V'],
  ])('%s', (ua, label) => {
    expect(shortcutLabel(ua)).toBe(label);
  });
});
