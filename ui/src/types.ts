// Records that cross the bridge, in the JSON forms the back end reads and writes, and the
// state the page shell shares with its views.

export type Mode = 'mask' | 'tokenize' | 'remove';
export type Theme = 'dark' | 'light';
export type ViewId = 'sanitize' | 'regex' | 'help';

export type FindingKind =
  | 'EMAIL'
  | 'API_KEY'
  | 'PHONE'
  | 'CREDENTIAL'
  | 'SSN'
  | 'JWT'
  | 'CREDIT_CARD'
  | 'IP_ADDRESS'
  | 'PRIVATE_KEY'
  | 'SECRET'
  | 'CUSTOM';

export interface Finding {
  type: FindingKind;
  start: number;
  end: number;
  customLabel?: string;
}

export interface CustomPattern {
  id: string;
  label: string;
  pattern: string;
  flags?: string;
}

export interface SanitizeTextResult {
  sanitized: string;
  findings: Finding[];
  leakScore: number;
}

export interface ClipboardCleanResult {
  findingsCount: number;
  leakScore: number;
  changed: boolean;
}

export interface FileCleanResult {
  outputPath: string;
  findingsCount: number;
  leakScore: number;
  formatPreserved: boolean;
}

export interface HistoryEntry {
  version: string;
  pubDate: string;
  changes: string[];
}

export interface UpdateInfo {
  currentVersion: string;
  latestVersion: string;
  updateAvailable: boolean;
  downloadUrl: string | null;
  notes?: string | null;
  history: HistoryEntry[];
}

// What the page shell hands every view: the shared values and the actions on them.
export interface PageState {
  text: string;
  setText: (t: string) => void;
  sensitivity: number;
  setSensitivity: (s: number) => void;
  mode: Mode;
  setMode: (m: Mode) => void;
  customPatterns: CustomPattern[];
  result: SanitizeTextResult | null;
  scanning: boolean;
  copyMessage: string;
  clipboardMessage: string;
  fileMessage: string;
  outputPath: string | null;
  updateMessage: string;
  updateInfo: UpdateInfo | null;
  updateRunning: boolean;
  copySafePrompt: () => void;
  cleanClipboard: () => void;
  cleanFile: () => void;
  openOutput: () => void;
  openDownload: () => void;
  checkForUpdate: () => void;
  goToRegex: () => void;
}
