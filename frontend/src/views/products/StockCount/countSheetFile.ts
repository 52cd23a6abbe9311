// A filled-in count sheet read back: the counted quantity of each SKU code of the count.
import type { CountLine } from '@/api/stockcount'
import { cleanCell } from '@/shared/sheet'

export interface CountedSheet {
  lines: { sku_id: number; counted_qty: number }[]
  /** Codes with a quantity that are not lines of this count. */
  unknown: string[]
}

/**
 * The counted quantities under the header row naming SKU编码 and 实盘数量; rows left blank are
 * not counted. Null when the sheet has no such header.
 */
export function countedRowsOf(cells: string[][], lines: CountLine[]): CountedSheet | null {
  const headerAt = cells.findIndex(
    (row) =>
      row.some((c) => cleanCell(c) === 'SKU编码') && row.some((c) => cleanCell(c) === '实盘数量'),
  )
  if (headerAt < 0) return null
  const header = cells[headerAt].map(cleanCell)
  const codeAt = header.indexOf('SKU编码')
  const qtyAt = header.indexOf('实盘数量')
  const byCode = new Map(lines.map((l) => [l.sku_code.toUpperCase(), l.sku_id]))
  const out: CountedSheet = { lines: [], unknown: [] }
  for (const row of cells.slice(headerAt + 1)) {
    const code = cleanCell(row[codeAt])
    const qty = cleanCell(row[qtyAt])
    if (!code || !/^\d+$/.test(qty)) continue
    const skuId = byCode.get(code.toUpperCase())
    if (skuId == null) out.unknown.push(code)
    else out.lines.push({ sku_id: skuId, counted_qty: Number(qty) })
  }
  return out
}
