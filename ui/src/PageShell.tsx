// The page's root: the shared state of the three views, the two storage keys, the theme
// attribute, remember_settings on every settings change, live sanitising on a 200 ms timer
// with one scan on its way at a time, and the top bar and footer around the current view. Tested by tests/e2e/page.test.mjs.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invokeCommand } from './bridge';
import { FILE_DIALOG_OPTIONS, FOOTER_DISCLAIMER, SLOGAN, UPDATE_HOST, DEFAULT_PROMPT } from './content';
import {
  clipboardMessage,
  fileMessage,
  riskBand,
  updateCheckingMessage,
  updateResultMessage,
} from './summary';
import {
  pageStorage,
  readCustomPatterns,
  readTheme,
  removePattern,
  upsertPattern,
  writeCustomPatterns,
  writeTheme,
} from './storage';
import type {
  ClipboardCleanResult,
  CustomPattern,
  FileCleanResult,
  Mode,
  PageState,
  SanitizeTextResult,
  Theme,
  UpdateInfo,
  ViewId,
} from './types';
import { LatestOnlyQueue } from './scanQueue';
import { SanitizeView } from './SanitizeView';
import { RegexBuilderView } from './RegexBuilderView';
import { HelpView } from './HelpView';

export const LIVE_SANITIZE_DELAY_MS = 200;
const CLIPBOARD_MESSAGE_MS = 4000;
const COPY_MESSAGE_MS = 2500;

const VIEW_BUTTONS: [ViewId, string][] = [
  ['sanitize', 'Sanitize'],
  ['regex', 'Regex Builder'],
  ['help', 'Help'],
];

function StatBox(props: { kind: string; label: string; value: string; tone: string }) {
  return (
    <div class={`stat-box ${props.kind} tone-${props.tone}`}>
      <div class="stat-label">{props.label}</div>
      <div class="stat-value">{props.value}</div>
    </div>
  );
}

export function PageShell() {
  const [store] = useState(pageStorage);
  const [view, setView] = useState<ViewId>('sanitize');
  const [theme, setTheme] = useState<Theme>(() => readTheme(store));
  const [customPatterns, setCustomPatterns] = useState<CustomPattern[]>(() =>
    readCustomPatterns(store),
  );
  const [text, setText] = useState(DEFAULT_PROMPT);
  const [sensitivity, setSensitivity] = useState(60);
  const [mode, setMode] = useState<Mode>('mask');
  const [result, setResult] = useState<SanitizeTextResult | null>(null);
  const [scanning, setScanning] = useState(false);
  const [copyMsg, setCopyMsg] = useState('');
  const [clipboardMsg, setClipboardMsg] = useState('');
  const [fileMsg, setFileMsg] = useState('');
  const [outputPath, setOutputPath] = useState<string | null>(null);
  const [updateMsg, setUpdateMsg] = useState('');
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);
  const [updateRunning, setUpdateRunning] = useState(false);
  const liveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [scans] = useState(
    () =>
      new LatestOnlyQueue<Record<string, unknown>, SanitizeTextResult>(
        (args) => invokeCommand<SanitizeTextResult>('sanitize_text', args),
        setResult,
        () => setScanning(false),
      ),
  );

  // The four start-up steps, in this order, each repeated when its inputs change.
  useEffect(() => writeCustomPatterns(store, customPatterns), [customPatterns]);
  useEffect(() => {
    document.documentElement.setAttribute('data-theme', theme);
    writeTheme(store, theme);
  }, [theme]);
  useEffect(() => {
    invokeCommand('remember_settings', { sensitivity, mode }).catch(() => {});
  }, [sensitivity, mode]);
  useEffect(() => {
    if (liveTimer.current !== null) clearTimeout(liveTimer.current);
    setScanning(true);
    liveTimer.current = setTimeout(() => {
      liveTimer.current = null;
      scans.request({ text, sensitivity, mode, customPatterns });
    }, LIVE_SANITIZE_DELAY_MS);
  }, [text, sensitivity, mode, customPatterns]);
  useEffect(
    () => () => {
      if (liveTimer.current !== null) clearTimeout(liveTimer.current);
    },
    [],
  );

  const copySafePrompt = () => {
    if (!result) return;
    navigator.clipboard
      .writeText(result.sanitized)
      .then(() => {
        setCopyMsg('Copied sanitized text to clipboard.');
        setTimeout(() => setCopyMsg(''), COPY_MESSAGE_MS);
      })
      .catch(() => {});
  };

  const cleanClipboard = () => {
    setClipboardMsg('Scanning clipboard…');
    invokeCommand<ClipboardCleanResult>('clean_clipboard', { sensitivity, mode, customPatterns })
      .then((answer) => setClipboardMsg(clipboardMessage(answer.findingsCount)))
      .catch((e) => setClipboardMsg("Couldn't read clipboard: " + errorText(e)))
      .finally(() => setTimeout(() => setClipboardMsg(''), CLIPBOARD_MESSAGE_MS));
  };

  const cleanFile = () => {
    invokeCommand<unknown>('plugin:dialog|open', { options: FILE_DIALOG_OPTIONS })
      .then((picked) => {
        if (typeof picked !== 'string' || picked === '') return;
        setFileMsg('Cleaning file…');
        setOutputPath(null);
        invokeCommand<FileCleanResult>('clean_file', {
          path: picked,
          sensitivity,
          mode,
          customPatterns,
        })
          .then((answer) => {
            setFileMsg(fileMessage(answer));
            setOutputPath(answer.outputPath);
          })
          .catch((e) => {
            setFileMsg("Couldn't clean file: " + errorText(e));
            setOutputPath(null);
          });
      })
      .catch(() => {});
  };

  const openOutput = () => {
    if (outputPath === null) return;
    invokeCommand('plugin:opener|open_path', { path: outputPath }).catch(() => {});
  };

  const openDownload = () => {
    if (!updateInfo?.downloadUrl) return;
    invokeCommand('plugin:opener|open_url', { url: updateInfo.downloadUrl }).catch(() => {});
  };

  const checkForUpdate = () => {
    setUpdateRunning(true);
    setUpdateMsg(updateCheckingMessage(UPDATE_HOST));
    invokeCommand<UpdateInfo>('check_for_update', {})
      .then((info) => {
        setUpdateInfo(info);
        setUpdateMsg(updateResultMessage(info));
      })
      .catch((e) => {
        setUpdateInfo(null);
        setUpdateMsg("Couldn't check for updates: " + errorText(e));
      })
      .finally(() => setUpdateRunning(false));
  };

  const state: PageState = {
    text,
    setText,
    sensitivity,
    setSensitivity,
    mode,
    setMode,
    customPatterns,
    result,
    scanning,
    copyMessage: copyMsg,
    clipboardMessage: clipboardMsg,
    fileMessage: fileMsg,
    outputPath,
    updateMessage: updateMsg,
    updateInfo,
    updateRunning,
    copySafePrompt,
    cleanClipboard,
    cleanFile,
    openOutput,
    openDownload,
    checkForUpdate,
    goToRegex: () => setView('regex'),
  };

  const score = result ? result.leakScore : 100;
  const band = riskBand(score);

  return (
    <div class="page">
      <header class="top-bar">
        <div class="brand">
          <h1>ValdRIN</h1>
          <p class="slogan">
            {SLOGAN} — everything below runs locally, nothing leaves this machine.
          </p>
        </div>
        <div class="top-controls">
          {VIEW_BUTTONS.map(([id, label]) => (
            <button
              key={id}
              class={view === id ? 'btn active' : 'btn'}
              data-view={id}
              onClick={() => setView(id)}
            >
              {label}
            </button>
          ))}
          {view === 'sanitize' && (
            <>
              <StatBox kind="score" label="Leak Score" value={String(score)} tone={band.tone} />
              <StatBox kind="risk" label="Risk" value={band.label} tone={band.tone} />
            </>
          )}
          <button
            class="btn theme-button"
            title="Toggle light / dark theme"
            onClick={() => setTheme((t) => (t === 'dark' ? 'light' : 'dark'))}
          >
            {theme === 'dark' ? '☀ Light' : '☾ Dark'}
          </button>
        </div>
      </header>
      <main class="view">
        {view === 'sanitize' && <SanitizeView state={state} />}
        {view === 'regex' && (
          <RegexBuilderView
            customPatterns={customPatterns}
            onSave={(p) => setCustomPatterns((list) => upsertPattern(list, p))}
            onDelete={(id) => setCustomPatterns((list) => removePattern(list, id))}
            onGoToSanitize={() => setView('sanitize')}
          />
        )}
        {view === 'help' && (
          <HelpView onGoToSanitize={() => setView('sanitize')} onGoToRegex={() => setView('regex')} />
        )}
      </main>
      <footer class="footer">
        {FOOTER_DISCLAIMER}{' '}
        <button class="text-button underline" onClick={() => setView('help')}>
          Full disclaimer
        </button>
        .
      </footer>
    </div>
  );
}
