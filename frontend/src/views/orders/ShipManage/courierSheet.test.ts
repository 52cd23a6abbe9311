import { describe, expect, it } from 'vitest'
import { decodeCsv } from '@/shared/sheet'
import { shipRowsOf } from './courierSheet'

describe('courier sheet', () => {
  it('finds the columns by header below a title row and matches couriers to known names', () => {
    const rows = shipRowsOf([
      ['圆通速递 面单导出', '', ''],
      ['运单号', '收件人', '物流公司', '\uFEFF订单编号 '],
      ['YT001', '阿花', '圆通', 'CV202612200001'],
      ['', '', '', ''],
      [' YT002 ', '小B', '韵达快递', 'CV202612200002'],
      ['ZT003', '老C', '某某物流', 'CV202612200003'],
    ])
    expect(rows).toEqual([
      { order_no: 'CV202612200001', express_company: '圆通速递', express_no: 'YT001' },
      { order_no: 'CV202612200002', express_company: '韵达快递', express_no: 'YT002' },
      { order_no: 'CV202612200003', express_company: '某某物流', express_no: 'ZT003' },
    ])
  })

  it('leaves the courier empty without its column and refuses a sheet without numbers', () => {
    expect(
      shipRowsOf([
        ['订单号', '快递单号'],
        ['CV1', 'SF1'],
      ]),
    ).toEqual([{ order_no: 'CV1', express_company: '', express_no: 'SF1' }])
    expect(
      shipRowsOf([
        ['订单号', '快递公司'],
        ['CV1', '顺丰速运'],
      ]),
    ).toBeNull()
    expect(shipRowsOf([['收件人', '快递单号']])).toBeNull()
  })

  it('reads a GB18030 file as well as UTF-8', () => {
    const utf8 = new TextEncoder().encode('订单号,快递单号\n')
    expect(decodeCsv(utf8.buffer as ArrayBuffer)).toBe('订单号,快递单号\n')
    // "订单号" in GB18030.
    const gb = new Uint8Array([0xb6, 0xa9, 0xb5, 0xa5, 0xba, 0xc5])
    expect(decodeCsv(gb.buffer)).toBe('订单号')
  })
})
