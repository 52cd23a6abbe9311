// Reading a courier's sheet (.xlsx or .csv): the cells of its first sheet, then the rows to
// ship, found by their column headers wherever the header row is. Runs in a worker as well as
// in the page.
import Papa from 'papaparse'
import { readSheet } from 'read-excel-file/web-worker'
import { knownCourier, type ShipRowInput } from '@/api/shipping'
import { yuanToCents } from '@/shared/money'

const kHeaders = {
  order_no: ['订单号', '订单编号'],
  express_company: ['快递公司', '物流公司'],
  express_no: ['快递单号', '运单号', '物流单号'],
  freight_cost: ['运费', '快递费'],
} as const

type Column = keyof typeof kHeaders

export const kMissingColumns = '未找到「订单号」「快递单号」列，请检查表头'

/** The rows of a sheet to ship, and how many rows named an order but no tracking number. */
export interface CourierSheet {
  rows: ShipRowInput[]
  skipped: number
}

/** A CSV saved by a spreadsheet program on a Chinese system is often GB18030, not UTF-8. */
export function decodeCsv(bytes: ArrayBuffer): string {
  const utf8 = new TextDecoder('utf-8').decode(bytes)
  return utf8.includes('\uFFFD') ? new TextDecoder('gb18030').decode(bytes) : utf8
}

/**
 * A numeric cell as the file stores it ("7800000000000", or "7.8E+12" for a large one), as
 * its whole digits: a tracking number typed into a number cell is an integer, and JavaScript
 * would print a large one in scientific notation.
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

/** A freight cell in yuan ("12.5", "¥8") as cents; undefined when blank or not an amount. */
function freightCents(cell: string): number | undefined {
  const text = cell.replace(/^[¥￥]/, '').trim()
  if (!/^\d+(\.\d+)?$/.test(text)) return undefined
  return yuanToCents(Number(text))
}

/**
 * The rows to ship under the header row (the first row naming an order-number column), each
 * with its row number on the sheet; blank rows and rows without a tracking number (a courier's
 * sheet filled in part) are left out, and couriers are matched to the known names. A freight
 * column (运费 / 快递费) gives each row its cost; rows without one take the default. Null when
 * the sheet has no order-number or tracking-number column.
 */
export function shipRowsOf(cells: string[][]): CourierSheet | null {
  const clean = (v: string | undefined) => (v ?? '').replace(/^\uFEFF/, '').trim()
  const find = (row: string[], column: Column) =>
    row.findIndex((cell) => (kHeaders[column] as readonly string[]).includes(clean(cell)))
  const headerAt = cells.findIndex((row) => find(row, 'order_no') >= 0)
  if (headerAt < 0) return null
  const header = cells[headerAt]
  const at = { order_no: find(header, 'order_no'), company: find(header, 'express_company') }
  const numberAt = find(header, 'express_no')
  const freightAt = find(header, 'freight_cost')
  if (numberAt < 0) return null
  const sheet: CourierSheet = { rows: [], skipped: 0 }
  for (let i = headerAt + 1; i < cells.length; i++) {
    const row = cells[i]
    if (row.every((cell) => clean(cell) === '')) continue
    const express_no = clean(row[numberAt])
    if (express_no === '') {
      sheet.skipped++
      continue
    }
    const ship: ShipRowInput = {
      line: i + 1,
      order_no: clean(row[at.order_no]),
      express_company: at.company >= 0 ? knownCourier(clean(row[at.company])) : '',
      express_no,
    }
    const cost = freightAt >= 0 ? freightCents(clean(row[freightAt])) : undefined
    if (cost !== undefined) ship.freight_cost = cost
    sheet.rows.push(ship)
  }
  return sheet
}
