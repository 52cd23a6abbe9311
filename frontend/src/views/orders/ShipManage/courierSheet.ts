// Reading a courier's sheet (.xlsx or .csv) in the page: the cells of its first sheet, then the
// rows to ship, found by their column headers wherever the header row is.
import Papa from 'papaparse'
import { readSheet } from 'read-excel-file/browser'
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

/** A freight cell in yuan ("12.5", "¥8") as cents; undefined when blank or not an amount. */
function freightCents(cell: string): number | undefined {
  const text = cell.replace(/^[¥￥]/, '').trim()
  if (!/^\d+(\.\d+)?$/.test(text)) return undefined
  return yuanToCents(Number(text))
}

/**
 * The rows to ship under the header row (the first row naming an order-number column);
 * blank rows are left out and couriers are matched to the known names. A freight column
 * (运费 / 快递费) gives each row its cost; rows without one take the default. Null when the
 * sheet has no order-number or tracking-number column.
 */
export function shipRowsOf(cells: string[][]): ShipRowInput[] | null {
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
  return cells
    .slice(headerAt + 1)
    .filter((row) => row.some((cell) => clean(cell) !== ''))
    .map((row) => {
      const ship: ShipRowInput = {
        order_no: clean(row[at.order_no]),
        express_company: at.company >= 0 ? knownCourier(clean(row[at.company])) : '',
        express_no: clean(row[numberAt]),
      }
      const cost = freightAt >= 0 ? freightCents(clean(row[freightAt])) : undefined
      if (cost !== undefined) ship.freight_cost = cost
      return ship
    })
}
