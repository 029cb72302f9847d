// Builds the page into dist/: one module script and one style sheet under /assets/ with
// content-hashed names, which the shell's embedded asset table picks up.
import { defineConfig } from 'vitest/config';

const updateHost = process.env.VALDRIN_UPDATE_HOST || 'valdrin.example';

export default defineConfig({
  define: {
    __VALDRIN_UPDATE_HOST__: JSON.stringify(updateHost),
  },
  esbuild: {
    jsx: 'automatic',
    jsxImportSource: 'preact',
  },
  build: {
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: 'es2022',
  },
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    setupFiles: ['tests/setup.mjs'],
  },
});
