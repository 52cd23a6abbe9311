// The rows to ship in a courier's sheet, found by their column headers wherever the header
// row is.
import { knownCourier, type ShipRowInput } from '@/api/shipping'
import { cleanCell } from '@/shared/sheet'

const kHeaders = {
  order_no: ['订单号', '订单编号'],
  express_company: ['快递公司', '物流公司'],
  express_no: ['快递单号', '运单号', '物流单号'],
} as const

type Column = keyof typeof kHeaders

export const kMissingColumns = '未找到「订单号」「快递单号」列，请检查表头'

/**
 * The rows to ship under the header row (the first row naming an order-number column);
 * blank rows are left out and couriers are matched to the known names. Null when the sheet
 * has no order-number or tracking-number column.
 */
export function shipRowsOf(cells: string[][]): ShipRowInput[] | null {
  const find = (row: string[], column: Column) =>
    row.findIndex((cell) => (kHeaders[column] as readonly string[]).includes(cleanCell(cell)))
  const headerAt = cells.findIndex((row) => find(row, 'order_no') >= 0)
  if (headerAt < 0) return null
  const header = cells[headerAt]
  const at = { order_no: find(header, 'order_no'), company: find(header, 'express_company') }
  const numberAt = find(header, 'express_no')
  if (numberAt < 0) return null
  return cells
    .slice(headerAt + 1)
    .filter((row) => row.some((cell) => cleanCell(cell) !== ''))
    .map((row) => ({
      order_no: cleanCell(row[at.order_no]),
      express_company: at.company >= 0 ? knownCourier(cleanCell(row[at.company])) : '',
      express_no: cleanCell(row[numberAt]),
    }))
}
