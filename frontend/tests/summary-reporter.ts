import type { Reporter, TestModule } from 'vitest/node'

// Prints one plain closing line, "vitest: N passed, N failed[, N skipped]", so
// that scripts/test can end with a summary every runner prints the same way.
export default class SummaryReporter implements Reporter {
  onTestRunEnd(testModules: ReadonlyArray<TestModule>) {
    let passed = 0
    let failed = 0
    let skipped = 0
    for (const mod of testModules) {
      for (const test of mod.children.allTests()) {
        const state = test.result().state
        if (state === 'passed') passed++
        else if (state === 'failed') failed++
        else skipped++
      }
      if (mod.state() === 'failed' && mod.children.size === 0) failed++
    }
    const tail = skipped > 0 ? `, ${skipped} skipped` : ''
    process.stdout.write(`vitest: ${passed} passed, ${failed} failed${tail}\n`)
  }
}
