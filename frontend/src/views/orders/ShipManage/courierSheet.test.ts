import { describe, expect, it } from 'vitest'
import { expressNoFault } from '@/api/shipping'
import { decodeCsv, wholeDigits } from '@/shared/sheet'
import { shipRowsOf } from './courierSheet'

describe('courier sheet', () => {
  it('finds the columns by header below a title row and matches couriers to known names', () => {
    const sheet = shipRowsOf([
      ['圆通速递 面单导出', '', ''],
      ['运单号', '收件人', '物流公司', '\uFEFF订单编号 '],
      ['YT001', '阿花', '圆通', 'CV202612200001'],
      ['', '', '', ''],
      [' YT002 ', '小B', '韵达快递', 'CV202612200002'],
      ['ZT003', '老C', '某某物流', 'CV202612200003'],
    ])
    expect(sheet).toEqual({
      rows: [
        { line: 3, order_no: 'CV202612200001', express_company: '圆通速递', express_no: 'YT001' },
        { line: 5, order_no: 'CV202612200002', express_company: '韵达快递', express_no: 'YT002' },
        { line: 6, order_no: 'CV202612200003', express_company: '某某物流', express_no: 'ZT003' },
      ],
      skipped: 0,
    })
  })

  it('skips the rows of a partly filled sheet that have no tracking number', () => {
    const sheet = shipRowsOf([
      ['订单号', '收件人', '快递公司', '快递单号'],
      ['CV1', '阿花', '', ''],
      ['CV2', '小B', '', 'SF000002'],
      ['CV3', '老C', '中通快递', ' '],
      ['', '', '', ''],
      ['CV4', '小D', '', 'SF000004'],
    ])
    expect(sheet?.skipped).toBe(2)
    expect(sheet?.rows.map((r) => [r.line, r.order_no])).toEqual([
      [3, 'CV2'],
      [6, 'CV4'],
    ])
  })

  it('leaves the courier empty without its column and refuses a sheet without numbers', () => {
    expect(
      shipRowsOf([
        ['订单号', '快递单号'],
        ['CV1', 'SF1'],
      ]),
    ).toEqual({
      rows: [{ line: 2, order_no: 'CV1', express_company: '', express_no: 'SF1' }],
      skipped: 0,
    })
    expect(
      shipRowsOf([
        ['订单号', '快递公司'],
        ['CV1', '顺丰速运'],
      ]),
    ).toBeNull()
    expect(shipRowsOf([['收件人', '快递单号']])).toBeNull()
  })

  it("takes each row's freight cost in yuan from a 运费 or 快递费 column", () => {
    expect(
      shipRowsOf([
        ['订单号', '快递单号', '快递费'],
        ['CV1', 'SF1', '12.5'],
        ['CV2', 'SF2', '¥8'],
        ['CV3', 'SF3', ''],
        ['CV4', 'SF4', '八元'],
      ]),
    ).toEqual({
      rows: [
        { line: 2, order_no: 'CV1', express_company: '', express_no: 'SF1', freight_cost: 1250 },
        { line: 3, order_no: 'CV2', express_company: '', express_no: 'SF2', freight_cost: 800 },
        { line: 4, order_no: 'CV3', express_company: '', express_no: 'SF3' },
        { line: 5, order_no: 'CV4', express_company: '', express_no: 'SF4' },
      ],
      skipped: 0,
    })
  })

  it('reads a number cell as its whole digits', () => {
    expect(wholeDigits('7800000000000')).toBe('7800000000000')
    expect(wholeDigits('7.8E+12')).toBe('7800000000000')
    // JavaScript prints this one as 1.23456789012345e+21.
    expect(wholeDigits('1.23456789012345E+21')).toBe('1234567890123450000000')
    expect(wholeDigits('12.5')).toBe('12.5')
  })

  it('reads a GB18030 file as well as UTF-8', () => {
    const utf8 = new TextEncoder().encode('订单号,快递单号\n')
    expect(decodeCsv(utf8.buffer as ArrayBuffer)).toBe('订单号,快递单号\n')
    // "订单号" in GB18030.
    const gb = new Uint8Array([0xb6, 0xa9, 0xb5, 0xa5, 0xba, 0xc5])
    expect(decodeCsv(gb.buffer)).toBe('订单号')
  })
})

describe('tracking numbers', () => {
  it('takes 6 to 40 letters, digits or dashes and names scientific notation', () => {
    const bad = '快递单号格式不正确'
    const scientific = '快递单号格式不正确（疑似被 Excel 转成科学计数法）'
    const cases: [string, string][] = [
      [' SF123456 ', ''],
      ['JT-2026-01', ''],
      ['7'.repeat(40), ''],
      ['SF123', bad],
      ['7'.repeat(41), bad],
      ['SF 123456', bad],
      ['ＳＦ123456', bad],
      ['7.8E+12', scientific],
      ['1.23457e+15', scientific],
    ]
    for (const [number, fault] of cases) expect(expressNoFault(number), number).toBe(fault)
  })
})
