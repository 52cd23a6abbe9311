import { mergeConfig, defineConfig } from 'vitest/config'
import viteConfig from './vite.config'

// End-to-end tests: headless Chromium against `corvanta --serve`. Every test
// file starts its own servers, so files may run in parallel.
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'node',
      include: ['e2e/**/*.e2e.ts'],
      testTimeout: 60_000,
      hookTimeout: 60_000,
      fileParallelism: true,
      maxWorkers: 4,
      reporters: ['default', './tests/summary-reporter.ts'],
    },
  }),
)
