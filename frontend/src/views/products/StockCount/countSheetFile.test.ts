import { describe, expect, it } from 'vitest'
import type { CountLine } from '@/api/stockcount'
import { countedRowsOf } from './countSheetFile'

const line = (sku_id: number, sku_code: string) =>
  ({ sku_id, sku_code, book_qty: 0, moved_qty: 0, counted_qty: null }) as unknown as CountLine

describe('count sheet file', () => {
  it('reads the counted quantities by code, leaving blanks uncounted and naming strangers', () => {
    const sheet = countedRowsOf(
      [
        ['盘点表', '', ''],
        ['商品名称', 'SKU编码', '账面库存', '实盘数量'],
        ['杯', 'a-1', '5', '4'],
        ['杯', 'A-2', '3', ''],
        ['伞', 'Z-9', '1', '0'],
        ['伞', 'B-1', '1', '两个'],
      ],
      [line(1, 'A-1'), line(2, 'A-2'), line(3, 'B-1')],
    )
    expect(sheet).toEqual({ lines: [{ sku_id: 1, counted_qty: 4 }], unknown: ['Z-9'] })
  })

  it('gives null without the two columns', () => {
    expect(countedRowsOf([['SKU编码', '数量']], [])).toBeNull()
  })
})
