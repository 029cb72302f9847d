// The Sanitize view's three panels that reach past live sanitising: the clipboard bar, the
// file bar and the update panel. Their state and calls live in PageShell.
// Tested by tests/e2e/page.test.mjs and ui/tests/summary.test.ts.
import type { PageState } from './types';
import { shortcutLabel } from './content';
import { pubDateLabel, showsDownload } from './summary';

export function ClipboardBar({ state }: { state: PageState }) {
  return (
    <div class="panel clipboard-bar">
      <button class="btn action" onClick={state.cleanClipboard}>
        Clean Clipboard Now
      </button>
      <span>
        cleans your system clipboard, even with this window closed. On this computer that's also{' '}
        <span class="shortcut mono">{shortcutLabel()}</span> from anywhere — it only touches the
        clipboard when you press it, never in the background.
      </span>
      {state.clipboardMessage && <span class="error">{state.clipboardMessage}</span>}
    </div>
  );
}

export function FileBar({ state }: { state: PageState }) {
  return (
    <div class="panel file-bar">
      <button class="btn action" onClick={state.cleanFile}>
        Clean a File…
      </button>
      <span class="file-message">
        {state.fileMessage ||
          "Pick a text, code, DOCX, XLSX, or PDF file — a cleaned *.clean copy is written next to it in the same format (PDF matches are covered with a redaction box and stripped from the underlying text). Legacy XLS/ODS and scanned/image-only PDFs can't be rewritten in place, so those come back as plain .txt. The original is never touched."}
      </span>
      {state.outputPath !== null && (
        <>
          <span class="output-path mono">{state.outputPath}</span>
          <button class="btn action" onClick={state.openOutput}>
            Open File
          </button>
        </>
      )}
    </div>
  );
}

export function UpdatePanel({ state }: { state: PageState }) {
  const info = state.updateInfo;
  return (
    <div class="panel update-panel">
      <div class="update-row">
        <button class="btn action" disabled={state.updateRunning} onClick={state.checkForUpdate}>
          Check for Updates
        </button>
        <span class="update-message">{state.updateMessage}</span>
        {showsDownload(info) && (
          <button class="btn danger download" onClick={state.openDownload}>
            Download {info!.latestVersion}
          </button>
        )}
      </div>
      {info && info.history.length > 0 && (
        <details class="whats-new">
          <summary>What’s new</summary>
          {info.history.map((h, i) => (
            <div class="history-entry" key={i}>
              <div>
                <span class="mono accent">{h.version}</span>{' '}
                <span class="dim">· {pubDateLabel(h.pubDate)}</span>
              </div>
              <ul>
                {h.changes.map((c, j) => (
                  <li key={j}>{c}</li>
                ))}
              </ul>
            </div>
          ))}
        </details>
      )}
    </div>
  );
}
