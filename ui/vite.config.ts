/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // The shell serves the page from its own origin by absolute path, so the default base "/" is kept.
  build: {
    // One module script with no dynamic imports: nothing to preload.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/tests/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    // Each test drives the whole wizard; on a busy two-core machine that can take seconds.
    testTimeout: 30000,
  },
});
