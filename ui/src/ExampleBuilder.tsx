// Build From Example: the typed example cut into runs, each clickable between exact text and
// a wildcard, and the generated pattern handed up with "Use This Pattern ↑".
// Tested by ui/tests/example.test.ts and tests/e2e/page.test.mjs.
import { useState } from 'preact/hooks';
import {
  KIND_LABELS,
  buildExamplePattern,
  isClickable,
  nextKind,
  splitIntoRuns,
  type ExampleRun,
} from './example';

const INITIAL_EXAMPLE = 'PROJ-4821';

export function ExampleBuilder(props: { onUsePattern: (pattern: string, flags: string) => void }) {
  const [example, setExample] = useState(INITIAL_EXAMPLE);
  const [runs, setRuns] = useState<ExampleRun[]>(() => splitIntoRuns(INITIAL_EXAMPLE));
  const [wholeWord, setWholeWord] = useState(false);
  const [ignoreCase, setIgnoreCase] = useState(false);
  const pattern = buildExamplePattern(runs, wholeWord);

  const update = (id: string, change: (r: ExampleRun) => Partial<ExampleRun>) =>
    setRuns((rs) => rs.map((r) => (r.id === id ? { ...r, ...change(r) } : r)));

  return (
    <div class="example-builder">
      <p class="body-text">
        Type a real example of what you want to catch. Click a piece of it to switch between keeping
        it exact and generalizing it — no regex syntax required.
      </p>
      <input
        class="text-input mono"
        spellcheck={false}
        placeholder="e.g. PROJ-4821 or 555-123-4567"
        aria-label="Example"
        value={example}
        onInput={(e) => {
          const value = (e.target as HTMLInputElement).value;
          setExample(value);
          setRuns(splitIntoRuns(value));
        }}
      />
      {runs.length > 0 && (
        <div class="runs">
          {runs.map((run) => {
            const literal = run.kind === 'literal';
            const clickable = isClickable(run);
            return (
              <div class={literal ? 'run literal' : 'run wild'} key={run.id} data-run={run.text}>
                {clickable ? (
                  <button
                    class="run-text mono"
                    title="Click to change how this part is matched"
                    onClick={() => update(run.id, (r) => ({ kind: nextKind(r) }))}
                  >
                    {run.text}
                  </button>
                ) : (
                  <button class="run-text mono" title="Punctuation is kept as-is" disabled>
                    {run.text}
                  </button>
                )}
                <span class="run-kind dim">{KIND_LABELS[run.kind]}</span>
                {!literal && (
                  <button
                    class="run-option"
                    title="Toggle between this exact length and any length"
                    onClick={() =>
                      update(run.id, (r) => ({
                        lengthMode: r.lengthMode === 'exact' ? 'flexible' : 'exact',
                      }))
                    }
                  >
                    {run.lengthMode === 'exact' ? `exactly ${[...run.text].length}` : '1 or more'}
                  </button>
                )}
                {literal && run.baseKind === 'literal' && (
                  <button
                    class={run.optional ? 'run-option on' : 'run-option'}
                    title="Toggle whether this character has to be present"
                    onClick={() => update(run.id, (r) => ({ optional: !r.optional }))}
                  >
                    {run.optional ? 'optional' : 'required'}
                  </button>
                )}
              </div>
            );
          })}
        </div>
      )}
      <div class="checks">
        <label>
          <input
            type="checkbox"
            checked={wholeWord}
            onChange={(e) => setWholeWord((e.target as HTMLInputElement).checked)}
          />{' '}
          Whole word only
        </label>
        <label>
          <input
            type="checkbox"
            checked={ignoreCase}
            onChange={(e) => setIgnoreCase((e.target as HTMLInputElement).checked)}
          />{' '}
          Ignore case
        </label>
      </div>
      <div class="generated-row">
        <code class="generated mono" data-testid="generated-pattern">
          {pattern === '' ? '(type an example above)' : pattern}
        </code>
        <button
          class="btn action"
          disabled={pattern === ''}
          onClick={() => props.onUsePattern(pattern, ignoreCase ? 'gi' : 'g')}
        >
          Use This Pattern ↑
        </button>
      </div>
    </div>
  );
}
