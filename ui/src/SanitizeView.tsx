// The default view: clipboard bar, settings row, pattern line, Raw Prompt beside Sanitized
// Output, the finding chips, the file bar and the update panel. All state is the shell's.
// Tested by tests/e2e/page.test.mjs and ui/tests/summary.test.ts.
import { useMemo } from 'preact/hooks';
import type { Mode, PageState } from './types';
import { countChips, customPatternLine } from './summary';
import { ClipboardBar, FileBar, UpdatePanel } from './Panels';
import { TextView } from './TextView';

const MODES: Mode[] = ['mask', 'tokenize', 'remove'];
const NO_MARKS: never[] = [];

export function SanitizeView({ state }: { state: PageState }) {
  const result = state.result;
  const chips = useMemo(() => (result ? countChips(result.findings) : []), [result]);
  return (
    <div class="sanitize-view">
      <ClipboardBar state={state} />
      <div class="settings-row">
        <span class="caption">Sensitivity</span>
        <input
          type="range"
          class="slider"
          min={0}
          max={100}
          step={1}
          value={state.sensitivity}
          aria-label="Sensitivity"
          onInput={(e) => state.setSensitivity(Number((e.target as HTMLInputElement).value))}
        />
        <span class="value mono">{state.sensitivity}</span>
        {MODES.map((m) => (
          <button
            key={m}
            class={state.mode === m ? 'btn active' : 'btn'}
            data-mode={m}
            onClick={() => state.setMode(m)}
          >
            {m.toUpperCase()}
          </button>
        ))}
      </div>
      <div class="pattern-line dim">
        <span>{customPatternLine(state.customPatterns.length)}</span>
        <button class="text-button" onClick={state.goToRegex}>
          Manage in Regex Builder →
        </button>
      </div>
      <div class="two-columns">
        <div class="column">
          <div class="caption-row">
            <span class="caption">Raw Prompt</span>
          </div>
          <textarea
            class="prompt-input"
            spellcheck={false}
            aria-label="Raw Prompt"
            value={state.text}
            onInput={(e) => state.setText((e.target as HTMLTextAreaElement).value)}
          />
        </div>
        <div class="column">
          <div class="caption-row">
            <span class="caption">
              Sanitized Output {state.scanning && <span class="scanning">· scanning…</span>}
            </span>
            <button class="btn action" onClick={state.copySafePrompt}>
              Copy Safe Prompt
            </button>
          </div>
          <TextView
            class="output-box mono"
            testId="sanitized-output"
            text={result ? result.sanitized : ''}
            marks={NO_MARKS}
          />
          {state.copyMessage && <div class="confirm">{state.copyMessage}</div>}
        </div>
      </div>
      <div class="chips-row">
        {chips.length === 0 ? (
          <span class="dim">No leaks found at this sensitivity.</span>
        ) : (
          chips.map((c) => (
            <span class="chip mono" key={c.label}>
              {c.label} × {c.count}
            </span>
          ))
        )}
      </div>
      <FileBar state={state} />
      <UpdatePanel state={state} />
    </div>
  );
}
