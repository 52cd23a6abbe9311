import { mergeConfig, defineConfig } from 'vitest/config'
import viteConfig from './vite.config'

// Unit tests of the interface: helpers, request client, store, router guard.
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'jsdom',
      include: ['src/**/*.test.ts'],
      reporters: ['default', './tests/summary-reporter.ts'],
    },
  }),
)
