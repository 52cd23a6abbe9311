import { describe, expect, it } from 'vitest'
import { importRowsOf } from './importSheet'

describe('import sheet', () => {
  it('finds the header below a title and keys each row by it, with its sheet row number', () => {
    const sheet = importRowsOf([
      ['2026 春季新款', '', ''],
      ['\uFEFF商品编码 ', '商品名称', '规格'],
      ['T1', 'T恤', '白/M'],
      ['', '', ''],
      ['T1', 'T恤', '白/L'],
    ])
    expect(sheet).toEqual({
      layout: 'row',
      rows: [
        { line: 3, 商品编码: 'T1', 商品名称: 'T恤', 规格: '白/M' },
        { line: 5, 商品编码: 'T1', 商品名称: 'T恤', 规格: '白/L' },
      ],
      columns: ['商品编码', '商品名称', '规格'],
    })
  })

  it('turns a size grid into a row per filled cell, carrying merged product cells down', () => {
    const sheet = importRowsOf([
      ['款号', '商品名称', '售价', '颜色', 'S', 'M', '均码', '38'],
      ['K1', '裤', '99', '蓝', '2', '', '1', ''],
      ['', '', '', '黑', '', '3', '', '4'],
    ])
    expect(sheet?.layout).toBe('grid')
    expect(sheet?.columns).toEqual(['款号', '商品名称', '售价', '颜色', '尺码', '期初库存'])
    expect(sheet?.rows).toEqual([
      { line: 2, 款号: 'K1', 商品名称: '裤', 售价: '99', 颜色: '蓝', 尺码: 'S', 期初库存: '2' },
      { line: 2, 款号: 'K1', 商品名称: '裤', 售价: '99', 颜色: '蓝', 尺码: '均码', 期初库存: '1' },
      { line: 3, 款号: 'K1', 商品名称: '裤', 售价: '99', 颜色: '黑', 尺码: 'M', 期初库存: '3' },
      { line: 3, 款号: 'K1', 商品名称: '裤', 售价: '99', 颜色: '黑', 尺码: '38', 期初库存: '4' },
    ])
  })

  it('reads a sheet with a size column as rows, and none without a product column', () => {
    expect(
      importRowsOf([
        ['商品名称', '尺码', 'M'],
        ['杯', 'L', '1'],
      ])?.layout,
    ).toBe('row')
    expect(
      importRowsOf([
        ['订单号', '金额'],
        ['1', '2'],
      ]),
    ).toBeNull()
  })
})
