// How results are summarised on screen: risk bands, chips, and the panels' message texts.
// Tested by ui/tests/summary.test.ts.
import type { FileCleanResult, Finding, UpdateInfo } from './types';

export type Tone = 'blue' | 'red';

export interface RiskBand {
  label: string;
  tone: Tone;
}

export function riskBand(leakScore: number): RiskBand {
  if (leakScore >= 80) return { label: 'Low Risk', tone: 'blue' };
  if (leakScore >= 50) return { label: 'Moderate Risk', tone: 'red' };
  if (leakScore >= 20) return { label: 'High Risk', tone: 'red' };
  return { label: 'Critical Risk', tone: 'red' };
}

const CHIP_LABELS: Record<string, string> = {
  EMAIL: 'Email Address',
  API_KEY: 'API Key / Token',
  PHONE: 'Phone Number',
  CREDENTIAL: 'Labeled Credential',
  SSN: 'SSN',
  JWT: 'JWT',
  CREDIT_CARD: 'Credit Card',
  IP_ADDRESS: 'IP Address',
  PRIVATE_KEY: 'Private Key Block',
  SECRET: 'High-Entropy Secret',
};

export function chipLabel(finding: Finding): string {
  if (finding.type === 'CUSTOM') return finding.customLabel ?? 'Custom';
  return CHIP_LABELS[finding.type] ?? finding.type;
}

export interface Chip {
  label: string;
  count: number;
}

/** One chip per label, in the order labels first occur; equal labels share a chip. */
export function countChips(findings: readonly Finding[]): Chip[] {
  const counts = new Map<string, number>();
  for (const f of findings) {
    const label = chipLabel(f);
    counts.set(label, (counts.get(label) ?? 0) + 1);
  }
  return [...counts].map(([label, count]) => ({ label, count }));
}

export function customPatternLine(count: number): string {
  if (count === 0) return 'No custom patterns yet.';
  return `${count} custom pattern${count === 1 ? '' : 's'} active.`;
}

export function clipboardMessage(findingsCount: number): string {
  if (findingsCount === 0) return 'Clipboard is already clean.';
  return `${findingsCount} leak${findingsCount === 1 ? '' : 's'} cleaned from your clipboard.`;
}

export function fileMessage(result: FileCleanResult): string {
  const n = result.findingsCount;
  const head = `${n} ${n === 1 ? 'leak' : 'leaks'} cleaned`;
  return result.formatPreserved
    ? `${head}. Wrote a cleaned copy in the original format:`
    : `${head}. This format can't be rewritten in place, so the text was extracted to a plain .txt instead:`;
}

export function updateCheckingMessage(host: string): string {
  return `Checking ${host} for a newer version…`;
}

export function updateResultMessage(info: UpdateInfo): string {
  return info.updateAvailable
    ? `Version ${info.latestVersion} is available (you're on ${info.currentVersion}).`
    : `You're up to date (${info.currentVersion}).`;
}

export function showsDownload(info: UpdateInfo | null): boolean {
  return !!info && info.updateAvailable && !!info.downloadUrl;
}

export function pubDateLabel(pubDate: string): string {
  return pubDate.slice(0, 10);
}
