// Reading a spreadsheet the user chose (.xlsx or .csv) in the page: the cells of its first
// sheet as the texts they show.
import Papa from 'papaparse'
import { readSheet } from 'read-excel-file/browser'

/** A CSV saved by a spreadsheet program on a Chinese system is often GB18030, not UTF-8. */
export function decodeCsv(bytes: ArrayBuffer): string {
  const utf8 = new TextDecoder('utf-8').decode(bytes)
  return utf8.includes('\uFFFD') ? new TextDecoder('gb18030').decode(bytes) : utf8
}

/** The cells of the file's first sheet, as texts. */
export async function readSheetCells(file: File): Promise<string[][]> {
  if (/\.csv$/i.test(file.name)) {
    const parsed = Papa.parse<string[]>(decodeCsv(await file.arrayBuffer()), {
      skipEmptyLines: true,
    })
    return parsed.data.map((row) => row.map((cell) => String(cell ?? '')))
  }
  const rows = await readSheet(file)
  return rows.map((row) => row.map((cell) => (cell == null ? '' : String(cell))))
}

/** A cell as compared with a header name: without a byte-order mark or surrounding blanks. */
export function cleanCell(v: string | undefined): string {
  return (v ?? '').replace(/^\uFEFF/, '').trim()
}
