// The page's only way to the back end: invokeCommand over the bridge object that the shell
// injects before the page loads.
// Tested by ui/tests/bridge.test.ts.
//
// Bridge contract (the shell, and any test harness, implements exactly this):
//
//   window.__VALDRIN_IPC__ = {
//     invoke(cmd: string, argsJson: string): Promise<string>
//   }
//
// - `cmd` is the command name as the page writes it ("sanitize_text", "plugin:dialog|open", ...).
// - `argsJson` is the compact JSON text of one object with the command's arguments; keys whose
//   value is undefined are left out.
// - On success the promise resolves with the JSON text of the answer ("null" when there is none).
// - On failure it rejects with the JSON text of the error value: for every command of ours that
//   is one JSON string, e.g. "\"file error: couldn't parse PDF: ...\"". A rejection with an
//   Error object stands for its message text; a rejection with a value that is not JSON text is
//   taken as the error value itself.

export interface ValdrinIpc {
  invoke(cmd: string, argsJson: string): Promise<string>;
}

declare global {
  interface Window {
    __VALDRIN_IPC__?: ValdrinIpc;
  }
}

function decodeError(reason: unknown): unknown {
  if (reason instanceof Error) reason = reason.message;
  if (typeof reason !== 'string') return reason;
  try {
    return JSON.parse(reason);
  } catch {
    return reason;
  }
}

export async function invokeCommand<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const bridge = window.__VALDRIN_IPC__;
  if (!bridge) throw 'IPC bridge not available';
  let answer: string;
  try {
    answer = await bridge.invoke(cmd, JSON.stringify(args));
  } catch (reason) {
    throw decodeError(reason);
  }
  return JSON.parse(answer) as T;
}

/** The text a failed command shows after the page's own prefix. */
export function errorText(error: unknown): string {
  return String(error);
}
