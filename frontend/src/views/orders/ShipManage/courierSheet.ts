// The rows to ship in a courier's sheet, found by their column headers wherever the header
// row is. Runs in a worker as well as in the page.
import { knownCourier, type ShipRowInput } from '@/api/shipping'
import { yuanToCents } from '@/shared/money'
import { cleanCell } from '@/shared/sheet'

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
  const find = (row: string[], column: Column) =>
    row.findIndex((cell) => (kHeaders[column] as readonly string[]).includes(cleanCell(cell)))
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
    if (row.every((cell) => cleanCell(cell) === '')) continue
    const express_no = cleanCell(row[numberAt])
    if (express_no === '') {
      sheet.skipped++
      continue
    }
    const ship: ShipRowInput = {
      line: i + 1,
      order_no: cleanCell(row[at.order_no]),
      express_company: at.company >= 0 ? knownCourier(cleanCell(row[at.company])) : '',
      express_no,
    }
    const cost = freightAt >= 0 ? freightCents(cleanCell(row[freightAt])) : undefined
    if (cost !== undefined) ship.freight_cost = cost
    sheet.rows.push(ship)
  }
  return sheet
}
