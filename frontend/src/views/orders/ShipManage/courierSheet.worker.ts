// Reads a courier's sheet off the main thread: a sheet of thousands of rows takes the worker
// a second, which the page would otherwise spend frozen.
import { readSheetCells } from '@/shared/sheet'
import { shipRowsOf } from './courierSheet'

self.onmessage = async (event: MessageEvent<File>) => {
  try {
    self.postMessage({ sheet: shipRowsOf(await readSheetCells(event.data)) })
  } catch {
    self.postMessage({ failed: true })
  }
}
