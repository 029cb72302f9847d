// The Regex Builder: a pattern tested live in the web view's engine (250 ms after the last
// change, in a worker with a time limit, at most 500 matches), its explanation and warnings,
// saving into the custom patterns, the saved list, snippets and a cheat sheet. Tested by
// ui/tests/preview.test.ts, ui/tests/previewRunner.test.ts and tests/e2e/page.test.mjs.
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { CustomPattern } from './types';
import { CHEAT_SHEET, CHEAT_SHEET_NOTE, FLAG_OPTIONS, SNIPPETS, type Snippet } from './content';
import { EXPLANATION_TOKEN_LIMIT, explainPattern } from './explain';
import {
  EMPTY_PREVIEW,
  buildCustomPattern,
  compilesWithoutFlags,
  flagsForEditing,
  matchCountLabel,
  newPatternId,
  patternWarnings,
  resultOf,
  shownHighlight,
  toggleFlag,
  withGlobal,
  type PreviewAnswer,
  type ShownPreview,
} from './preview';
import { PREVIEW_TIMEOUT_MESSAGE, PreviewRunner, type WorkerLike } from './previewRunner';
import PreviewWorker from './previewWorker?worker&inline';
import { ExampleBuilder } from './ExampleBuilder';
import { TextView } from './TextView';

const PREVIEW_DELAY_MS = 250;
const SAVE_MESSAGE_MS = 4000;
const MATCH_DETAILS_LIMIT = 50;

const EMAIL = SNIPPETS[0];

const spawnPreviewWorker = () => new PreviewWorker() as unknown as WorkerLike;

export interface RegexBuilderProps {
  customPatterns: CustomPattern[];
  onSave: (pattern: CustomPattern) => void;
  onDelete: (id: string) => void;
  onGoToSanitize: () => void;
}

export function RegexBuilderView(props: RegexBuilderProps) {
  const [pattern, setPattern] = useState(EMAIL.pattern);
  const [flags, setFlags] = useState(EMAIL.flags);
  const [testText, setTestText] = useState(EMAIL.sample);
  const [label, setLabel] = useState('');
  const [message, setMessage] = useState('');
  const [editingId, setEditingId] = useState<string | null>(null);
  const [shown, setShown] = useState<ShownPreview>({ answer: EMPTY_PREVIEW, text: EMAIL.sample });
  const [runner] = useState(() => new PreviewRunner(spawnPreviewWorker));
  useEffect(() => () => runner.dispose(), []);

  const previewFlags = withGlobal(flags);
  useEffect(() => {
    const show = (answer: PreviewAnswer) => setShown({ answer, text: testText });
    const timer = setTimeout(() => runner.run(pattern, previewFlags, testText, show), PREVIEW_DELAY_MS);
    return () => {
      clearTimeout(timer);
      runner.cancel();
    };
  }, [pattern, previewFlags, testText]);
  const preview = resultOf(shown.answer);
  const timedOut = shown.answer === 'timeout';

  const explanation = useMemo(() => explainPattern(pattern, EXPLANATION_TOKEN_LIMIT), [pattern]);
  const warnings = useMemo(() => patternWarnings(pattern), [pattern]);
  const valid = compilesWithoutFlags(pattern) && preview.error === null;
  const trimmedLabel = label.trim();
  const highlight = useMemo(() => shownHighlight(testText, shown), [testText, shown]);
  const count = preview.matches.length;

  const startNew = () => {
    setPattern('');
    setFlags('g');
    setLabel('');
    setEditingId(null);
    setMessage('');
  };

  const save = () => {
    if (trimmedLabel === '') {
      setMessage('Give it a label first.');
      return;
    }
    if (!valid) {
      setMessage('Fix the pattern error before saving.');
      return;
    }
    const wasEditing = editingId !== null;
    const saved = buildCustomPattern(editingId ?? newPatternId(), label, pattern, flags);
    props.onSave(saved);
    setEditingId(saved.id);
    setMessage(`${wasEditing ? 'Updated' : 'Saved'} — "${saved.label}" is active in Sanitize.`);
    setTimeout(() => setMessage(''), SAVE_MESSAGE_MS);
  };

  // Stored elements are unchecked (hand-edited storage may hold null), hence the `?.` below.
  const edit = (p: CustomPattern) => {
    setPattern(typeof p?.pattern === 'string' ? p.pattern : '');
    setFlags(flagsForEditing(p?.flags));
    setLabel(typeof p?.label === 'string' ? p.label : '');
    setEditingId(p?.id);
    setMessage('');
  };

  const remove = (p: CustomPattern) => {
    props.onDelete(p?.id);
    if (editingId !== null && p?.id === editingId) startNew();
  };

  const useSnippet = (s: Snippet) => {
    setPattern(s.pattern);
    setFlags(withGlobal(s.flags));
    setTestText(s.sample);
    setLabel(s.label);
    setEditingId(null);
    setMessage('');
  };

  return (
    <div class="regex-view">
      <div class="view-header">
        <div>
          <h2>Regex Builder</h2>
          <p class="dim">
            Build, test, and explain a pattern — then save it straight into your Custom Patterns.
          </p>
        </div>
        <button class="btn action" onClick={props.onGoToSanitize}>
          ← Back to Sanitize
        </button>
      </div>

      <div class="pattern-row">
        <span class="mono dim">/</span>
        <input
          class={preview.error !== null ? 'text-input mono pattern-input invalid' : 'text-input mono pattern-input'}
          spellcheck={false}
          aria-label="Pattern"
          placeholder="Your regex, e.g. [A-Z]{2,6}-\d{3,6}"
          value={pattern}
          onInput={(e) => setPattern((e.target as HTMLInputElement).value)}
        />
        <span class="mono dim">/</span>
        {FLAG_OPTIONS.map((f) => (
          <button
            key={f.flag}
            class={flags.includes(f.flag) ? 'btn flag active' : 'btn flag'}
            title={f.hint}
            data-flag={f.flag}
            onClick={() => setFlags((fl) => toggleFlag(fl, f.flag))}
          >
            {f.label}
          </button>
        ))}
      </div>

      <div class="messages">
        {preview.error !== null ? (
          <div class="error">
            Syntax error: <span class="mono">{preview.error}</span>
          </div>
        ) : (
          <>
            {timedOut && (
              <div class="error timed-out" data-testid="preview-timeout">
                ⚠ {PREVIEW_TIMEOUT_MESSAGE}
              </div>
            )}
            {warnings.map((w) => (
              <div class="error warning" key={w}>
                ⚠ {w}
              </div>
            ))}
          </>
        )}
      </div>

      <details class="example-panel" open>
        <summary>Build From Example — no regex knowledge needed</summary>
        <ExampleBuilder
          onUsePattern={(p, f) => {
            setPattern(p);
            setFlags(f);
            setMessage('');
          }}
        />
      </details>

      <div class="save-row">
        <input
          class="text-input mono label-input"
          aria-label="Label"
          placeholder="Label for this pattern, e.g. Internal Ticket ID"
          value={label}
          onInput={(e) => setLabel((e.target as HTMLInputElement).value)}
        />
        <button class="btn action" disabled={!valid || trimmedLabel === ''} onClick={save}>
          {editingId !== null ? 'Update Pattern' : 'Save as Custom Pattern'}
        </button>
        {editingId !== null && (
          <button class="btn action" onClick={startNew}>
            New Pattern
          </button>
        )}
        {message && <span class="confirm save-message">{message}</span>}
      </div>

      <div class="two-columns">
        <div class="column split">
          <div class="half">
            <span class="caption">Test String</span>
            <textarea
              class="prompt-input"
              spellcheck={false}
              aria-label="Test String"
              value={testText}
              onInput={(e) => setTestText((e.target as HTMLTextAreaElement).value)}
            />
          </div>
          <div class="half">
            <span class="caption" data-testid="match-caption">
              Matches {matchCountLabel(count)}
            </span>
            <TextView
              class="output-box mono highlight-box"
              testId="highlight"
              text={highlight.text}
              marks={highlight.marks}
            />
          </div>
        </div>

        <div class="column side-panels">
          <details open>
            <summary>Explanation</summary>
            {explanation.length === 0 ? (
              <p class="dim">Empty pattern.</p>
            ) : (
              <div class="explanation">
                {explanation.map((t, i) => (
                  <div class="token-row" key={i}>
                    <span class="token mono">{t.token}</span>
                    <span class="token-description">{t.description}</span>
                  </div>
                ))}
              </div>
            )}
          </details>

          <details open class="my-patterns">
            <summary>
              My Patterns{props.customPatterns.length > 0 ? ` (${props.customPatterns.length})` : ''}
            </summary>
            {props.customPatterns.length === 0 ? (
              <p class="dim">Nothing saved yet — build one above and it'll show up here.</p>
            ) : (
              props.customPatterns.map((p, i) => (
                <div class="saved-pattern" key={`${String(p?.id)}-${i}`}>
                  <span
                    class={p?.id === editingId ? 'saved-label mono editing' : 'saved-label mono'}
                    title={`/${p?.pattern}/${p?.flags ?? ''}`}
                  >
                    {p?.label}
                  </span>
                  <button class="text-button" onClick={() => edit(p)}>
                    edit
                  </button>
                  <button class="text-button danger" onClick={() => remove(p)}>
                    delete
                  </button>
                </div>
              ))
            )}
          </details>

          {count > 0 && (
            <details class="match-details">
              <summary>Match Details ({count})</summary>
              {preview.matches.slice(0, MATCH_DETAILS_LIMIT).map((m, i) => (
                <div class="match-entry" key={i}>
                  <div>
                    <span class="dim">[{m.index}]</span> <span class="accent mono">{m.text}</span>
                  </div>
                  {m.groups.length > 0 && (
                    <div class="dim match-groups">
                      groups: {m.groups.map((g, j) => `(${j + 1}) "${g}"`).join('  ')}
                    </div>
                  )}
                  {m.namedGroups.length > 0 && (
                    <div class="dim match-groups">
                      named: {m.namedGroups.map(([n, v]) => `${n}="${v}"`).join('  ')}
                    </div>
                  )}
                </div>
              ))}
            </details>
          )}

          <details>
            <summary>Snippet Library</summary>
            <div class="snippets">
              {SNIPPETS.map((s) => (
                <button class="snippet" key={s.id} data-snippet={s.id} onClick={() => useSnippet(s)}>
                  <span class="accent">{s.label}</span>
                  <span class="dim">{s.description}</span>
                </button>
              ))}
            </div>
          </details>

          <details>
            <summary>Cheat Sheet</summary>
            <div class="cheat-sheet">
              {CHEAT_SHEET.map(([sym, meaning]) => (
                <div class="cheat-row" key={sym}>
                  <span class="accent mono">{sym}</span>
                  <span>{meaning}</span>
                </div>
              ))}
            </div>
            <p class="dim">{CHEAT_SHEET_NOTE}</p>
          </details>
        </div>
      </div>
    </div>
  );
}
