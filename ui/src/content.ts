// Fixed texts and tables of the page: the sample prompt, slogan and disclaimer, the snippet
// library, the cheat sheet, the flag buttons, the file dialog's filters, the shortcut label.
// Tested by ui/tests/bridge.test.ts (shortcutLabel) and tests/e2e/page.test.mjs.

export const UPDATE_HOST: string = __VALDRIN_UPDATE_HOST__;

export const SAMPLE_KEY = 'sk-live-4f9a2c7e1b8d3a6f5e0c';

export const DEFAULT_PROMPT =
  "Hi, I'm Jane Doe (jane.doe@example.com) and I need help fixing my parseInvoice() function, which keeps dropping the last line item. " +
  `You can try it against the test environment with my token ${SAMPLE_KEY}... ` +
  'What am I doing wrong?';

/** The masked form the help text shows: the key's first eleven characters and "...". */
export const MASKED_SAMPLE_KEY = SAMPLE_KEY.slice(0, 11) + '...';

export const SLOGAN = 'Paste it here first. Share only what is safe.';

export const FOOTER_DISCLAIMER =
  'valdrin is provided "AS IS", without warranty of any kind. Detection can miss things, so you stay responsible for everything you share. See the';

export const DISCLAIMER =
  'valdrin is provided "AS IS", without warranty of any kind, express or implied. Its detection is automatic and can miss secrets or personal data, or flag things that are harmless, so read the sanitized output before you send it and don’t treat it as your only safeguard. You remain responsible for everything you paste, send, or share, and the authors accept no liability for any leak or loss that follows from using it.';

export function shortcutLabel(userAgent: string = navigator.userAgent): string {
  return /Mac|iPhone|iPad|iPod/.test(userAgent) ? 'Cmd+Shift+V' : 'Ctrl+Shift+V';
}

export interface FlagOption {
  flag: string;
  label: string;
  hint: string;
}

export const FLAG_OPTIONS: FlagOption[] = [
  { flag: 'i', label: 'i', hint: 'Case-insensitive' },
  { flag: 'm', label: 'm', hint: 'Multiline — ^ and $ match line boundaries' },
  { flag: 's', label: 's', hint: 'Dot matches newline too' },
];

export interface Snippet {
  id: string;
  label: string;
  pattern: string;
  flags: string;
  description: string;
  sample: string;
}

export const SNIPPETS: Snippet[] = [
  {
    id: 'email',
    label: 'Email Address',
    pattern: '[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}',
    flags: 'g',
    description: 'A generic email address — local part, @, domain, TLD.',
    sample: 'Write to jane.doe@example.com or to billing@northwind.co.uk for a copy.',
  },
  {
    id: 'phone-us',
    label: 'US Phone Number',
    pattern: '\\(?\\d{3}\\)?[-.\\s]?\\d{3}[-.\\s]?\\d{4}',
    flags: 'g',
    description: 'US-style 10-digit phone number, with optional parens/dashes/dots.',
    sample: 'Call me at (555) 123-4567 or 555.987.6543.',
  },
  {
    id: 'ipv4',
    label: 'IPv4 Address',
    pattern: '\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b',
    flags: 'g',
    description: "Four dot-separated number groups — doesn't validate the 0-255 range.",
    sample: 'The server responded from 192.168.1.42 and 10.0.0.1.',
  },
  {
    id: 'uuid',
    label: 'UUID',
    pattern: '[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}',
    flags: 'g',
    description: 'Standard 8-4-4-4-12 hex UUID/GUID.',
    sample: 'Request ID: 550e8400-e29b-41d4-a716-446655440000',
  },
  {
    id: 'url',
    label: 'URL',
    pattern: 'https?://[^\\s]+',
    flags: 'g',
    description: 'http:// or https:// followed by anything up to the next whitespace.',
    sample: `The setup guide lives at https://${UPDATE_HOST}/docs?ref=readme if you get stuck.`,
  },
  {
    id: 'hex-color',
    label: 'Hex Color',
    pattern: '#(?:[0-9a-fA-F]{3}){1,2}\\b',
    flags: 'g',
    description: 'A CSS-style hex color, 3 or 6 digits.',
    sample: 'Brand colors: #6C9BF5 and #fff.',
  },
  {
    id: 'zip-us',
    label: 'US ZIP Code',
    pattern: '\\b\\d{5}(?:-\\d{4})?\\b',
    flags: 'g',
    description: '5-digit ZIP, optionally with the +4 extension.',
    sample: 'Ship it to 94103 or 94103-1234.',
  },
  {
    id: 'ticket-id',
    label: 'Internal Ticket ID',
    pattern: '\\b[A-Z]{2,6}-\\d{3,6}\\b',
    flags: 'g',
    description:
      'A project prefix plus a number, the way Jira-style trackers write them (e.g. PROJ-1234). Edit the prefix to match your own convention.',
    sample: 'Fixed in ENG-4821, blocked by OPS-17.',
  },
  {
    id: 'generic-token',
    label: 'Generic API Token',
    pattern: '\\b[A-Za-z0-9_-]{32,}\\b',
    flags: 'g',
    description:
      'Any long, unbroken run of token-safe characters — a blunt catch-all for opaque secrets. Prone to false positives on hashes/IDs; tighten it for your data.',
    sample: 'export TOKEN=sk_live_9f3b7c1e5a2d8f4b6c0e9a7d3f1b5c8e2a4d6f0b',
  },
];

export const CHEAT_SHEET: [string, string][] = [
  ['\\d \\w \\s', 'digit / word char / whitespace'],
  ['\\D \\W \\S', 'NOT digit / word char / whitespace'],
  ['^ $', 'start / end of string or line'],
  ['\\b', 'word boundary'],
  ['. * + ?', 'any char / 0+ / 1+ / 0-1'],
  ['{n,m}', 'between n and m times'],
  ['[abc] [^abc]', 'one of / none of'],
  ['(...) (?:...)', 'capture group / non-capturing group'],
  ['a|b', 'a or b'],
  ['(?<name>...)', 'named capture group'],
];

export const CHEAT_SHEET_NOTE =
  "Lookahead/lookbehind and backreferences work in this preview, which runs on the web view's JavaScript RegExp engine, but the desktop scanner runs valdrin's own regex engine (PCRE2 with a linear-time fallback), which doesn't support them — avoid them in patterns you plan to save.";

export const FILE_DIALOG_OPTIONS = {
  multiple: false,
  directory: false,
  filters: [
    {
      name: 'Text, PDF, DOCX, and Spreadsheets',
      extensions: [
        'txt', 'md', 'json', 'yaml', 'yml', 'csv', 'tsv', 'log', 'xml', 'html', 'htm', 'ini',
        'conf', 'env', 'toml', 'js', 'ts', 'tsx', 'jsx', 'py', 'rs', 'go', 'java', 'c', 'cpp',
        'h', 'rb', 'php', 'sql', 'pdf', 'docx', 'xlsx', 'xls', 'xlsm', 'ods',
      ],
    },
    { name: 'All Files', extensions: ['*'] },
  ],
};
