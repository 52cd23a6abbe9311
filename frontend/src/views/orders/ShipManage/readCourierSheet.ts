// The courier's sheet read in a worker. The worker is inlined into the bundle: the desktop
// window serves the page from its own scheme, where a worker script of its own file may not
// load.
import SheetWorker from './courierSheet.worker?worker&inline'
import type { CourierSheet } from './courierSheet'

/** The rows of `file` to ship; null when it lacks the needed columns; rejects when unreadable. */
export function readCourierSheet(file: File): Promise<CourierSheet | null> {
  return new Promise((done, fail) => {
    const worker = new SheetWorker()
    worker.onmessage = (event: MessageEvent<{ sheet?: CourierSheet | null; failed?: true }>) => {
      worker.terminate()
      if (event.data.failed) fail(new Error('unreadable sheet'))
      else done(event.data.sheet ?? null)
    }
    worker.onerror = (event) => {
      worker.terminate()
      fail(new Error(event.message))
    }
    worker.postMessage(file)
  })
}
