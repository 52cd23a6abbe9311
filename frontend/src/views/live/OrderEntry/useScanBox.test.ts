import { describe, expect, it } from 'vitest'
import type { SkuOption } from '@/api/skus'
import { readScan } from './useScanBox'

const sku = (id: number, code: string) => ({ id, sku_code: code }) as SkuOption
const catalogue = [sku(1, 'TS-WHITE-L'), sku(2, 'BOX2'), sku(3, 'BOX')]
const byCode = (code: string) =>
  catalogue.find((s) => s.sku_code.toLowerCase() === code.toLowerCase())

describe('readScan', () => {
  it.each([
    ['TS-WHITE-L', 1, 1],
    ['  ts-white-l \t', 1, 1],
    ['TS-WHITE-L*3', 1, 3],
    ['TS-WHITE-L x2', 1, 2],
    ['ts-white-lX12', 1, 12],
    ['TS-WHITE-L × 4', 1, 4],
    ['BOX2', 2, 1], // a code that ends like a quantity is still the code
    ['BOXx2', 3, 2],
  ])('%j adds SKU %i %i times', (text, id, qty) => {
    expect(readScan(text, byCode)).toMatchObject({ kind: 'found', sku: { id }, qty })
  })

  it.each([
    ['NOPE', 'NOPE'],
    [' NOPE*2 ', 'NOPE'],
    ['TS-WHITE-L*0', 'TS-WHITE-L*0'],
    ['TS-WHITE-L-', 'TS-WHITE-L-'],
  ])('%j names %j as unknown', (text, code) => {
    expect(readScan(text, byCode)).toEqual({ kind: 'unknown', code })
  })

  it('ignores an empty box', () => {
    expect(readScan('   ', byCode)).toEqual({ kind: 'empty' })
  })
})
