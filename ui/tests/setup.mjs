// Browsers and Node.js 20 give the page's code a global Web Crypto; Node.js 18 (Debian 12's)
// keeps it in node:crypto only.
import { webcrypto } from 'node:crypto';

if (globalThis.crypto === undefined) {
  Object.defineProperty(globalThis, 'crypto', { value: webcrypto, configurable: true });
}
