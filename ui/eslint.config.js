import js from '@eslint/js';
import { defineConfig, globalIgnores } from 'eslint/config';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const sourceExtensions = ['.ts', '.tsx', '.js', '.mjs'];

export default defineConfig([
  globalIgnores(['dist', 'build-screenshots']),
  {
    files: ['**/*.{js,mjs,ts,tsx}'],
    extends: [js.configs.recommended, tseslint.configs.recommended, reactHooks.configs.flat['recommended-latest']],
    plugins: { 'import-x': importX },
    settings: {
      // Relative imports name no extension: the resolver tries the TypeScript ones, and the
      // cycle check follows imports only into files of these extensions.
      'import-x/extensions': sourceExtensions,
      'import-x/resolver-next': [createNodeResolver({ extensions: sourceExtensions })],
    },
    rules: {
      // A missing dependency is a stale value on screen, not a matter of taste.
      'react-hooks/exhaustive-deps': 'error',
      'import-x/no-cycle': 'error',
    },
  },
  {
    // The page, and the placeholder that stands in for it, run in the web view.
    files: ['src/**', 'placeholder/**'],
    languageOptions: { globals: globals.browser },
  },
  {
    // The screenshot script runs under Node; the callbacks it hands to page.evaluate run in the browser.
    files: ['scripts/**', '*.config.{js,ts}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
]);
