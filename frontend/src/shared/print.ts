// Printing one order as an order receipt (80mm roll, as long as the receipt) or a shipping
// note (A4).
// The document is written into an invisible frame and the web view's print
// dialog is opened for that frame.
import { formatMoney } from './money'

export type PrintKind = 'receipt' | 'shipping'

/** The order fields the document shows (GET /orders/:id, member `order`). */
export interface PrintOrder {
  order_no?: string
  created_at?: string
  buyer_nickname?: string
  phone?: string
  address?: string
  express_company?: string
  express_no?: string
  goods_amount?: number
  freight?: number
  total_amount?: number
  remark?: string
}

/** One order line (member `items`). */
export interface PrintLine {
  product_name?: string
  spec?: string
  qty?: number
  price?: number
  amount?: number
}

/** A print template as stored in the settings; every member may be missing. */
export interface PrintTemplate {
  title?: string
  paper?: string
  show_phone?: boolean
  show_address?: boolean
  show_items?: boolean
  show_amount?: boolean
  show_express?: boolean
  show_remark?: boolean
  footer?: string
}

/**
 * One paper. `size` is the page size of the @page rule; a roll (`rollWidth`) has no fixed
 * length: its page is as long as the printed content, measured once the document is laid out
 * (CSS has no "auto" length for one side of a page).
 */
interface Geometry {
  size?: string
  rollWidth?: number // mm
  margin: number // mm
  body: string
  font: number
  title: number
  total: number
}

const kGeometry: Record<PrintKind, Geometry> = {
  receipt: { rollWidth: 80, margin: 3, body: '72mm', font: 12, title: 15, total: 13 },
  shipping: { size: 'A4', margin: 12, body: '186mm', font: 13, title: 20, total: 15 },
}

// Before the content is measured, a roll is given the length of an A4 page.
const kUnmeasuredRollLength = 297
const kMmPerPx = 25.4 / 96

/** The @page rule of `kind`; `contentPx` is the height of the laid-out sheet on a roll. */
export function pageRule(kind: PrintKind, contentPx?: number): string {
  const g = kGeometry[kind]
  if (!g.rollWidth) return `@page { size: ${g.size}; margin: ${g.margin}mm; }`
  // Rounded up to a whole millimetre, plus one, so that rounding never spills a last line
  // onto a second page.
  const length =
    contentPx === undefined
      ? kUnmeasuredRollLength
      : Math.ceil(contentPx * kMmPerPx) + 2 * g.margin + 1
  return `@page { size: ${g.rollWidth}mm ${length}mm; margin: ${g.margin}mm; }`
}

/** Sets the page length of a roll to the height of the sheet laid out in `doc`. */
export function fitPageToContent(kind: PrintKind, doc: Document) {
  if (!kGeometry[kind].rollWidth) return
  const sheet = doc.querySelector('.sheet')
  const rule = doc.getElementById('cv-page')
  if (!sheet || !rule) return
  rule.textContent = pageRule(kind, sheet.getBoundingClientRect().height)
}

/** Escapes &, <, > and the double quote for HTML text and attribute values. */
export function escapeHtml(value: unknown): string {
  return String(value ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
}

function effectiveTemplate(kind: PrintKind, template: PrintTemplate) {
  return {
    title: template.title || (kind === 'receipt' ? '订单小票' : '出货单'),
    showPhone: template.show_phone !== false,
    showAddress: template.show_address !== false,
    showItems: template.show_items !== false,
    showAmount: template.show_amount !== false,
    showRemark: template.show_remark !== false,
    showExpress: template.show_express === true,
    footer: template.footer || '',
  }
}

function row(label: string, value: string, valueClass = '') {
  const cls = valueClass ? ` class="${valueClass}"` : ''
  return `<div class="row"><span>${label}</span><span${cls}>${value}</span></div>`
}

/** The whole HTML document printed for the order. */
export function buildPrintDocument(
  kind: PrintKind,
  order: PrintOrder,
  lines: PrintLine[],
  template: PrintTemplate,
): string {
  const t = effectiveTemplate(kind, template)
  const g = kGeometry[kind]
  const e = escapeHtml
  const parts: string[] = []

  parts.push(`<div class="title">${e(t.title)}</div>`)
  parts.push(`<div class="meta">单号：${e(order.order_no)}　日期：${e(order.created_at)}</div>`)
  parts.push(row('买家', e(order.buyer_nickname)))
  if (t.showPhone) parts.push(row('联系电话', e(order.phone)))
  if (t.showAddress) parts.push(row('收货地址', e(order.address), 'address'))
  if (t.showExpress && (order.express_company || order.express_no)) {
    parts.push(row('快递', `${e(order.express_company)} ${e(order.express_no)}`))
  }
  if (t.showItems) {
    const body = lines
      .map(
        (line, i) =>
          `<tr><td>${i + 1}</td><td>${e(line.product_name)} ${e(line.spec)}</td>` +
          `<td class="num">${e(line.qty)}</td><td class="num">${e(formatMoney(line.price))}</td>` +
          `<td class="num">${e(formatMoney(line.amount))}</td></tr>`,
      )
      .join('')
    parts.push(
      '<table><thead><tr><th>#</th><th>商品</th><th class="num">数量</th>' +
        `<th class="num">单价</th><th class="num">金额</th></tr></thead><tbody>${body}</tbody></table>`,
    )
  }
  if (t.showAmount) {
    parts.push('<div class="divider"></div>')
    parts.push(row('商品金额', e(formatMoney(order.goods_amount))))
    parts.push(row('运费', e(formatMoney(order.freight))))
    parts.push(
      `<div class="row total"><span>实付金额</span><span>${e(formatMoney(order.total_amount))}</span></div>`,
    )
  }
  if (t.showRemark && order.remark) {
    parts.push('<div class="divider"></div>')
    parts.push(`<div class="remark">备注：${e(order.remark)}</div>`)
  }
  if (t.footer) parts.push(`<div class="footer">${e(t.footer)}</div>`)

  const style = `
* { box-sizing: border-box; }
body { margin: 0; color: #000; font-family: "Microsoft YaHei", sans-serif; font-size: ${g.font}px; }
.sheet { width: ${g.body}; }
.title { text-align: center; font-weight: bold; font-size: ${g.title}px; margin-bottom: 6px; }
.meta { text-align: center; font-size: 11px; margin-bottom: 8px; }
.row { display: flex; justify-content: space-between; gap: 8px; margin: 3px 0; }
.row .address { max-width: 68%; text-align: right; }
.row.total { font-weight: bold; font-size: ${g.total}px; }
table { width: 100%; border-collapse: collapse; margin: 6px 0; }
th { background: #f5f5f5; font-weight: 600; text-align: left; }
th, td { padding: 3px 2px; border-bottom: 1px solid #ddd; }
.num { text-align: right; }
.divider { border-top: 1px dashed #000; margin: 6px 0; }
.footer { text-align: center; font-size: 11px; color: #555; margin-top: 8px; }
`
  return (
    `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>${e(t.title)}</title>` +
    `<style id="cv-page">${pageRule(kind)}</style><style>${style}</style></head><body><div class="sheet">${parts.join('')}</div></body></html>`
  )
}

/** Opens the print dialog for the order; the frame is removed afterwards. */
export function printOrder(
  kind: PrintKind,
  order: PrintOrder,
  lines: PrintLine[] = [],
  template: PrintTemplate = {},
): void {
  const frame = document.createElement('iframe')
  frame.setAttribute('aria-hidden', 'true')
  Object.assign(frame.style, {
    position: 'fixed',
    right: '0',
    bottom: '0',
    width: '0',
    height: '0',
    border: '0',
  })
  document.body.appendChild(frame)
  const doc = frame.contentWindow?.document
  if (!doc) {
    frame.remove()
    return
  }
  doc.open()
  doc.write(buildPrintDocument(kind, order, lines, template))
  doc.close()
  setTimeout(() => {
    // Measured once the frame has laid out the document with its fonts.
    fitPageToContent(kind, doc)
    frame.contentWindow?.focus()
    frame.contentWindow?.print()
    setTimeout(() => frame.remove(), 1000)
  }, 300)
}
