import { describe, expect, it } from 'vitest';
import {
  chipLabel,
  clipboardMessage,
  countChips,
  customPatternLine,
  fileMessage,
  pubDateLabel,
  riskBand,
  showsDownload,
  updateResultMessage,
} from '../src/summary';
import type { Finding, UpdateInfo } from '../src/types';

const f = (type: Finding['type'], customLabel?: string): Finding =>
  customLabel === undefined ? { type, start: 0, end: 1 } : { type, start: 0, end: 1, customLabel };

describe('riskBand', () => {
  it.each([
    [100, 'Low Risk', 'blue'],
    [80, 'Low Risk', 'blue'],
    [79, 'Moderate Risk', 'red'],
    [50, 'Moderate Risk', 'red'],
    [49, 'High Risk', 'red'],
    [20, 'High Risk', 'red'],
    [19, 'Critical Risk', 'red'],
    [0, 'Critical Risk', 'red'],
  ])('%i is %s (%s)', (score, label, tone) => {
    expect(riskBand(score)).toEqual({ label, tone });
  });
});

describe('countChips', () => {
  it('counts per label in order of first appearance', () => {
    expect(countChips([f('EMAIL'), f('EMAIL'), f('CUSTOM', 'Ticket')])).toEqual([
      { label: 'Email Address', count: 2 },
      { label: 'Ticket', count: 1 },
    ]);
  });

  it('shares one chip between equal labels, built-in or custom', () => {
    expect(
      countChips([f('CUSTOM', 'Email Address'), f('PHONE'), f('EMAIL'), f('CUSTOM', 'Email Address')]),
    ).toEqual([
      { label: 'Email Address', count: 3 },
      { label: 'Phone Number', count: 1 },
    ]);
  });

  it('names a custom finding without a label "Custom", but keeps an empty label', () => {
    expect(countChips([f('CUSTOM'), f('CUSTOM', ''), f('CUSTOM')])).toEqual([
      { label: 'Custom', count: 2 },
      { label: '', count: 1 },
    ]);
  });

  it('gives no chips for no findings', () => {
    expect(countChips([])).toEqual([]);
  });

  it.each([
    ['EMAIL', 'Email Address'],
    ['API_KEY', 'API Key / Token'],
    ['PHONE', 'Phone Number'],
    ['CREDENTIAL', 'Labeled Credential'],
    ['SSN', 'SSN'],
    ['JWT', 'JWT'],
    ['CREDIT_CARD', 'Credit Card'],
    ['IP_ADDRESS', 'IP Address'],
    ['PRIVATE_KEY', 'Private Key Block'],
    ['SECRET', 'High-Entropy Secret'],
  ] as const)('%s is labelled %s', (kind, label) => {
    expect(chipLabel(f(kind))).toBe(label);
  });
});

describe('panel messages', () => {
  it.each([
    [0, 'Clipboard is already clean.'],
    [1, '1 leak cleaned from your clipboard.'],
    [2, '2 leaks cleaned from your clipboard.'],
  ])('clipboard with %i findings', (n, text) => {
    expect(clipboardMessage(n)).toBe(text);
  });

  it.each([
    [0, true, '0 leaks cleaned. Wrote a cleaned copy in the original format:'],
    [1, true, '1 leak cleaned. Wrote a cleaned copy in the original format:'],
    [
      3,
      false,
      "3 leaks cleaned. This format can't be rewritten in place, so the text was extracted to a plain .txt instead:",
    ],
  ])('file with %i findings, format kept %s', (n, kept, text) => {
    expect(fileMessage({ outputPath: '/x', findingsCount: n, leakScore: 100, formatPreserved: kept })).toBe(
      text,
    );
  });

  it.each([
    [0, 'No custom patterns yet.'],
    [1, '1 custom pattern active.'],
    [2, '2 custom patterns active.'],
  ])('%i custom patterns', (n, text) => {
    expect(customPatternLine(n)).toBe(text);
  });

  const info = (over: Partial<UpdateInfo>): UpdateInfo => ({
    updateAvailable: false,
    currentVersion: '0.1.1',
    latestVersion: '0.1.1',
    downloadUrl: null,
    notes: null,
    history: [],
    ...over,
  });

  it('words the update answer', () => {
    expect(updateResultMessage(info({}))).toBe("You're up to date (0.1.1).");
    expect(updateResultMessage(info({ updateAvailable: true, latestVersion: '0.2.0' }))).toBe(
      "Version 0.2.0 is available (you're on 0.1.1).",
    );
  });

  it.each([
    [info({ updateAvailable: true, downloadUrl: 'https://d/x.msi' }), true],
    [info({ updateAvailable: true, downloadUrl: null }), false],
    [info({ updateAvailable: true, downloadUrl: '' }), false],
    [info({ updateAvailable: false, downloadUrl: 'https://d/x.msi' }), false],
    [null, false],
  ])('download button %#', (i, shown) => {
    expect(showsDownload(i)).toBe(shown);
  });

  it.each([
    ['2026-11-01T10:00:00Z', '2026-11-01'],
    ['2026-11', '2026-11'],
    ['', ''],
  ])('pubDate %j shows as %j', (date, shown) => {
    expect(pubDateLabel(date)).toBe(shown);
  });
});
