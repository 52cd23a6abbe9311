import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  buildBatchDocument,
  buildPrintDocument,
  escapeHtml,
  pageRule,
  printOrder,
  type PrintOrder,
} from './print'

const order: PrintOrder = {
  order_no: 'CV202601010001',
  created_at: '2026-01-01 12:00:00',
  buyer_nickname: '示例买家',
  phone: '138****8888',
  address: '广东省示例市示例路 1 号',
  express_company: '顺丰速运',
  express_no: 'SF1234567890',
  goods_amount: 28700,
  freight: 0,
  total_amount: 28700,
  remark: '示例订单备注',
}
const lines = [
  { product_name: '示例商品', spec: '均码', qty: 2, price: 9900, amount: 19800 },
  { product_name: '示例商品', spec: '白色', qty: 1, price: 8900, amount: 8900 },
]

/** The visible text of the document body, tags removed. */
function bodyText(html: string) {
  const doc = new DOMParser().parseFromString(html, 'text/html')
  return doc.body.textContent ?? ''
}

describe('buildPrintDocument', () => {
  it('prints every part of a receipt with the default template', () => {
    const html = buildPrintDocument('receipt', order, lines, {})
    const text = bodyText(html)
    for (const part of [
      '订单小票',
      '单号：CV202601010001　日期：2026-01-01 12:00:00',
      '买家示例买家',
      '联系电话138****8888',
      '收货地址广东省示例市示例路 1 号',
      '1示例商品 均码2¥99.00¥198.00',
      '2示例商品 白色1¥89.00¥89.00',
      '商品金额¥287.00',
      '运费¥0.00',
      '实付金额¥287.00',
      '备注：示例订单备注',
    ]) {
      expect(text).toContain(part)
    }
    // The express row is off unless the template turns it on.
    expect(text).not.toContain('快递')
    expect(html).toContain('@page { size: 80mm 297mm; margin: 3mm; }')
    expect(html).toContain('width: 72mm')
  })

  it('uses the A4 geometry and its own default title for a shipping note', () => {
    const html = buildPrintDocument('shipping', order, lines, { title: '' })
    expect(bodyText(html)).toContain('出货单')
    expect(html).toContain('@page { size: A4; margin: 12mm; }')
    expect(html).toContain('width: 186mm')
    expect(html).toContain('font-size: 13px')
  })

  it.each([
    [{ show_phone: false }, '联系电话'],
    [{ show_address: false }, '收货地址'],
    [{ show_items: false }, '商品金额¥287.00实付'],
    [{ show_items: false }, '示例商品'],
    [{ show_amount: false }, '实付金额'],
    [{ show_remark: false }, '备注：'],
  ])('template %j leaves out %s', (template, absent) => {
    const text = bodyText(buildPrintDocument('shipping', order, lines, template))
    expect(text).not.toContain(absent)
  })

  it('shows the express row only when on and the order has a carrier or number', () => {
    const on = { show_express: true }
    expect(bodyText(buildPrintDocument('shipping', order, lines, on))).toContain(
      '快递顺丰速运 SF1234567890',
    )
    const onlyNo = { ...order, express_company: '', express_no: 'YT001' }
    expect(bodyText(buildPrintDocument('shipping', onlyNo, lines, on))).toContain('快递 YT001')
    const none = { ...order, express_company: '', express_no: '' }
    expect(bodyText(buildPrintDocument('shipping', none, lines, on))).not.toContain('快递')
  })

  it('has no remark block for an order without a remark', () => {
    const html = buildPrintDocument('receipt', { ...order, remark: '' }, lines, {
      show_remark: true,
    })
    expect(bodyText(html)).not.toContain('备注')
    expect(html.match(/class="divider"/g)).toHaveLength(1)
  })

  it('prints the footer only when it is set', () => {
    expect(bodyText(buildPrintDocument('receipt', order, [], { footer: '谢谢惠顾' }))).toContain(
      '谢谢惠顾',
    )
    expect(buildPrintDocument('receipt', order, [], {})).not.toContain('class="footer"')
  })

  it('escapes every inserted value', () => {
    const evil = '<img src=x onerror="alert(1)">&'
    const html = buildPrintDocument(
      'receipt',
      { ...order, buyer_nickname: evil, remark: evil, order_no: evil },
      [{ product_name: evil, spec: '"', qty: 1, price: 1, amount: 1 }],
      { title: evil, footer: evil },
    )
    expect(html).not.toContain('<img')
    expect(html).toContain('&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&amp;')
    const doc = new DOMParser().parseFromString(html, 'text/html')
    expect(doc.querySelector('img')).toBeNull()
  })

  it('escapeHtml covers the four characters', () => {
    expect(escapeHtml('a&b<c>d"e')).toBe('a&amp;b&lt;c&gt;d&quot;e')
    expect(escapeHtml(null)).toBe('')
    expect(escapeHtml(12)).toBe('12')
  })
})

describe('pageRule', () => {
  // 96 px make an inch: 378 px are 100.0125 mm, 377.95 px exactly 100 mm.
  it.each([
    ['receipt', 378, '@page { size: 80mm 108mm; margin: 3mm; }'],
    ['receipt', 377.95, '@page { size: 80mm 107mm; margin: 3mm; }'],
    ['receipt', undefined, '@page { size: 80mm 297mm; margin: 3mm; }'],
    ['shipping', 378, '@page { size: A4; margin: 12mm; }'],
  ] as const)('%s with a sheet of %s px: %s', (kind, px, rule) => {
    expect(pageRule(kind, px)).toBe(rule)
  })
})

describe('printOrder', () => {
  afterEach(() => vi.useRealTimers())

  it('prints from a hidden frame after 300 ms and removes it a second later', () => {
    vi.useFakeTimers()
    printOrder('receipt', order, lines, {})
    const frame = document.querySelector('iframe')
    expect(frame).not.toBeNull()
    expect(frame!.style.width).toBe('0px')
    expect(frame!.style.position).toBe('fixed')
    expect(frame!.contentDocument!.body.textContent).toContain('CV202601010001')
    const print = vi.spyOn(frame!.contentWindow!, 'print').mockImplementation(() => {})

    vi.advanceTimersByTime(299)
    expect(print).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(print).toHaveBeenCalledOnce()
    vi.advanceTimersByTime(999)
    expect(document.querySelector('iframe')).not.toBeNull()
    vi.advanceTimersByTime(1)
    expect(document.querySelector('iframe')).toBeNull()
  })

  it('in the window tells the host the paper before it prints', async () => {
    vi.useFakeTimers()
    const calls: string[] = []
    window.corvantaHost = {
      call: vi.fn(async (method: string, args: string[]) => {
        calls.push(`${method} ${args.join(' ')}`)
        return ''
      }),
    }
    try {
      printOrder('shipping', order, lines, {})
      const frame = document.querySelector('iframe')!
      vi.spyOn(frame.contentWindow!, 'print').mockImplementation(() => void calls.push('print'))
      await vi.advanceTimersByTimeAsync(300)
      expect(calls).toEqual(['SetPrintPage 210 297 12', 'print'])

      calls.length = 0
      printOrder('receipt', order, lines, { paper: '58mm' })
      const roll = document.querySelectorAll('iframe')[1]
      vi.spyOn(roll.contentWindow!, 'print').mockImplementation(() => void calls.push('print'))
      await vi.advanceTimersByTimeAsync(300)
      // jsdom lays nothing out: a receipt of no height is its margins and the spare millimetre.
      expect(calls).toEqual(['SetPrintPage 58 7 3', 'print'])
    } finally {
      delete window.corvantaHost
    }
  })
})

describe('buildBatchDocument', () => {
  it('puts each order on a sheet of its own, every sheet after the first on a new page', () => {
    const second = { ...order, order_no: 'CV202601010002', buyer_nickname: '第二位买家' }
    const html = buildBatchDocument(
      'shipping',
      [
        { order, lines },
        { order: second, lines: [] },
      ],
      {},
    )
    const doc = new DOMParser().parseFromString(html, 'text/html')
    const sheets = [...doc.querySelectorAll('.sheet')].map((s) => s.textContent ?? '')
    expect(sheets).toHaveLength(2)
    expect(sheets[0]).toContain('CV202601010001')
    expect(sheets[1]).toContain('第二位买家')
    expect(sheets[1]).not.toContain('示例买家')
    expect(html).toContain('.sheet + .sheet { break-before: page; }')
    expect(html).toContain('size: A4;')
  })

  it('lays the 58mm roll out narrower with a page size of two lengths', () => {
    const narrow = buildBatchDocument('receipt', [{ order, lines }], { paper: '58mm' })
    expect(narrow).toMatch(/@page \{ size: 58mm \d+mm; margin: 3mm; \}/)
    expect(narrow).toContain('.sheet { width: 52mm; }')
    // The paper belongs to receipts: a shipping note stays A4 whatever the template says.
    expect(buildBatchDocument('shipping', [{ order, lines }], { paper: '58mm' })).toContain(
      'size: A4;',
    )
  })
})
