import { availableParallelism } from 'node:os'
import { mergeConfig, defineConfig } from 'vitest/config'
import viteConfig from './vite.config'

// End-to-end tests: headless Chromium against `corvanta --serve`. Every test
// file starts its own servers, so files may run in parallel: one Chromium per
// worker, at most four, and one core left for the servers.
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'node',
      include: ['e2e/**/*.e2e.ts'],
      testTimeout: 60_000,
      hookTimeout: 60_000,
      fileParallelism: true,
      minWorkers: 1,
      maxWorkers: Math.max(1, Math.min(4, availableParallelism() - 1)),
      reporters: ['default', './tests/summary-reporter.ts'],
    },
  }),
)
