// Reading a spreadsheet the user chose (.xlsx or .csv): the cells of its first sheet as the
// texts they show. Runs in a worker as well as in the page.
import Papa from 'papaparse'
import { readSheet } from 'read-excel-file/web-worker'

/** A CSV saved by a spreadsheet program on a Chinese system is often GB18030, not UTF-8. */
export function decodeCsv(bytes: ArrayBuffer): string {
  const utf8 = new TextDecoder('utf-8').decode(bytes)
  return utf8.includes('\uFFFD') ? new TextDecoder('gb18030').decode(bytes) : utf8
}

/**
 * A numeric cell as the file stores it ("7800000000000", or "7.8E+12" for a large one), as
 * its whole digits: a code typed into a number cell is an integer, and JavaScript would print
 * a large one in scientific notation.
 */
export function wholeDigits(stored: string): string {
  const n = Number(stored)
  return Number.isInteger(n) ? n.toLocaleString('en-US', { useGrouping: false }) : stored
}

/** The cells of the file's first sheet, as texts; row i is the sheet's row i + 1. */
export async function readSheetCells(file: File): Promise<string[][]> {
  if (/\.csv$/i.test(file.name)) {
    const parsed = Papa.parse<string[]>(decodeCsv(await file.arrayBuffer()))
    return parsed.data.map((row) => row.map((cell) => String(cell ?? '')))
  }
  const rows = await readSheet(file, { parseNumber: wholeDigits })
  return rows.map((row) => row.map((cell) => (cell == null ? '' : String(cell))))
}

/** A cell as compared with a header name: without a byte-order mark or surrounding blanks. */
export function cleanCell(v: string | undefined): string {
  return (v ?? '').replace(/^\uFEFF/, '').trim()
}
