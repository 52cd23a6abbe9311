// The rows of a catalogue sheet for the import: the header row found wherever it is, and a
// size grid (a row per colour, sizes across) turned into one row per filled cell.
import type { ImportRow } from '@/api/products'
import { cleanCell } from '@/shared/sheet'

const kProductHeaders = ['商品名称', '名称', '品名', '商品名', '商品编码', '款号', '货号']
const kNameHeaders = ['商品名称', '名称', '品名', '商品名']
const kCodeHeaders = ['商品编码', '款号', '货号']
const kSpecHeaders = ['规格', '规格名称', '尺码', '尺寸']
const kSizeHeader = /^(X{0,4}S|M|X{0,4}L|[2-6]XL|均码|F|FREE|\d{2,3})$/i

export const kNoHeaderRow = '未找到「商品名称」或「商品编码」列，请检查表头'

export interface ImportSheet {
  layout: 'row' | 'grid'
  rows: ImportRow[]
  /** The rows' headers in the sheet's order. */
  columns: string[]
}

/** The sheet's import rows, or null when no row names a product column. */
export function importRowsOf(cells: string[][]): ImportSheet | null {
  const headerAt = cells.findIndex((row) => row.some((c) => kProductHeaders.includes(cleanCell(c))))
  if (headerAt < 0) return null
  const header = cells[headerAt].map(cleanCell)
  const isSize = (h: string) => kSizeHeader.test(h)
  const grid = !header.some((h) => kSpecHeaders.includes(h)) && header.some(isSize)
  const body = cells
    .map((row, i) => ({ row, line: i + 1 }))
    .slice(headerAt + 1)
    .filter(({ row }) => row.some((c) => cleanCell(c) !== ''))
  const named = header.filter((h) => h !== '')
  if (!grid) {
    return {
      layout: 'row',
      rows: body.map(({ row, line }) => rowOf(header, row, line, () => true)),
      columns: named,
    }
  }
  const rows: ImportRow[] = []
  let product: ImportRow | null = null
  for (const { row, line } of body) {
    const fixed = rowOf(header, row, line, (h) => !isSize(h))
    const names = [...kNameHeaders, ...kCodeHeaders]
    // A colour row under merged product cells takes the product's columns from the row above.
    if (product && names.every((h) => !fixed[h])) {
      for (const [h, v] of Object.entries(product)) if (!fixed[h]) fixed[h] = v
    } else {
      product = fixed
    }
    header.forEach((h, c) => {
      const qty = cleanCell(row[c])
      if (isSize(h) && qty !== '') rows.push({ ...fixed, line, 尺码: h, 期初库存: qty })
    })
  }
  return { layout: 'grid', rows, columns: [...named.filter((h) => !isSize(h)), '尺码', '期初库存'] }
}

function rowOf(header: string[], row: string[], line: number, keep: (h: string) => boolean) {
  const out: ImportRow = { line }
  header.forEach((h, c) => {
    if (h !== '' && keep(h)) out[h] = cleanCell(row[c])
  })
  return out
}
