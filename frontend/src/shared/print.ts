// Printing orders as order receipts (80mm or 58mm roll, each page as long as its receipt) or
// shipping notes (A4), one order or many in one job with one order per page, and the pick list
// (A4).
// The document is written into an invisible frame and the web view's print
// dialog is opened for that frame.
import { hasNativeHost, setPrintPage } from '@/host/bridge'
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

// A roll has a width and gets the length of its content; a sheet has a named size.
interface Geometry {
  rollWidth?: number
  size?: string
  margin: number
  body: string
  font: number
  title: number
  total: number
}

const kGeometry: Record<PrintKind, Geometry> = {
  receipt: { rollWidth: 80, margin: 3, body: '72mm', font: 12, title: 15, total: 13 },
  shipping: { size: 'A4', margin: 12, body: '186mm', font: 13, title: 20, total: 15 },
}

/** The narrow receipt roll. */
const kRoll58: Geometry = { rollWidth: 58, margin: 3, body: '52mm', font: 11, title: 13, total: 12 }
export const kRoll58Paper = '58mm'

function isRoll58(kind: PrintKind, template: PrintTemplate) {
  return kind === 'receipt' && template.paper === kRoll58Paper
}

function geometryOf(kind: PrintKind, template: PrintTemplate): Geometry {
  return isRoll58(kind, template) ? kRoll58 : kGeometry[kind]
}

// Before the content is measured, a roll is given the length of an A4 page.
const kUnmeasuredRollLength = 297
const kMmPerPx = 25.4 / 96

// The page length in millimetres of a roll sheet `contentPx` high: rounded up to a whole
// millimetre, plus one, so that rounding never spills a last line onto a second page.
function rollLength(g: Geometry, contentPx: number): number {
  return Math.ceil(contentPx * kMmPerPx) + 2 * g.margin + 1
}

function geometryPageRule(g: Geometry, contentPx?: number, name = ''): string {
  const page = name ? `@page ${name}` : '@page'
  if (!g.rollWidth) return `${page} { size: ${g.size}; margin: ${g.margin}mm; }`
  const length = contentPx === undefined ? kUnmeasuredRollLength : rollLength(g, contentPx)
  return `${page} { size: ${g.rollWidth}mm ${length}mm; margin: ${g.margin}mm; }`
}

/**
 * The @page rule of `kind` on the template's paper; `contentPx` is the height of the tallest
 * laid-out sheet on a roll.
 */
export function pageRule(kind: PrintKind, contentPx?: number, template: PrintTemplate = {}) {
  return geometryPageRule(geometryOf(kind, template), contentPx)
}

/** One order with its lines, as a batch prints them. */
export interface PrintEntry {
  order: PrintOrder
  lines: PrintLine[]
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

function orderSheet(kind: PrintKind, entry: PrintEntry, template: PrintTemplate): string {
  const t = effectiveTemplate(kind, template)
  const { order, lines } = entry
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
  return `<div class="sheet">${parts.join('')}</div>`
}

function documentStyle(g: Geometry): string {
  return `
* { box-sizing: border-box; }
body { margin: 0; color: #000; font-family: "Microsoft YaHei", sans-serif; font-size: ${g.font}px; }
.sheet { width: ${g.body}; }
.sheet + .sheet { break-before: page; }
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
}

// The page rule has a style element of its own, so that printing can refit it to the content.
function htmlDocument(title: string, g: Geometry, body: string): string {
  return (
    `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>` +
    `<style id="cv-page">${geometryPageRule(g)}</style><style>${documentStyle(g)}</style></head>` +
    `<body>${body}</body></html>`
  )
}

/** The whole HTML document printed for the order. */
export function buildPrintDocument(
  kind: PrintKind,
  order: PrintOrder,
  lines: PrintLine[],
  template: PrintTemplate,
): string {
  return buildBatchDocument(kind, [{ order, lines }], template)
}

/** One document for many orders: one sheet per order, each starting a new page. */
export function buildBatchDocument(
  kind: PrintKind,
  entries: PrintEntry[],
  template: PrintTemplate,
): string {
  const title = effectiveTemplate(kind, template).title
  const sheets = entries.map((entry) => orderSheet(kind, entry, template)).join('')
  return htmlDocument(title, geometryOf(kind, template), sheets)
}

/** The pick list as an A4 document: the totals, then one row per SKU. */
export function buildPickListDocument(
  heading: string,
  totals: { orders: number; buyers: number; qty: number },
  lines: {
    product_name: string
    spec: string
    sku_code: string
    qty: number
    orders: number
    stock: number
  }[],
): string {
  const e = escapeHtml
  const body = lines
    .map(
      (l, i) =>
        `<tr><td>${i + 1}</td><td>${e(l.product_name)}</td><td>${e(l.spec)}</td><td>${e(l.sku_code)}</td>` +
        `<td class="num">${e(l.qty)}</td><td class="num">${e(l.orders)}</td><td class="num">${e(l.stock)}</td></tr>`,
    )
    .join('')
  const sheet =
    `<div class="sheet"><div class="title">${e(heading)}</div>` +
    `<div class="meta">订单 ${e(totals.orders)} 单　买家 ${e(totals.buyers)} 位　商品 ${e(totals.qty)} 件</div>` +
    '<table><thead><tr><th>#</th><th>商品名称</th><th>规格</th><th>SKU编码</th>' +
    '<th class="num">数量</th><th class="num">订单数</th><th class="num">当前库存</th></tr></thead>' +
    `<tbody>${body}</tbody></table></div>`
  return htmlDocument(heading, kGeometry.shipping, sheet)
}

/**
 * Writes `html` into an invisible frame and opens one print dialog for it; the frame is removed
 * afterwards. On a roll each page is as long as its receipt, so that the cutter follows the
 * content.
 */
export function printDocument(
  html: string,
  kind: PrintKind = 'shipping',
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
  doc.write(html)
  doc.close()
  const print = () => {
    frame.contentWindow?.focus()
    frame.contentWindow?.print()
    setTimeout(() => frame.remove(), 1000)
  }
  setTimeout(() => {
    // Measured once the frame has laid out the document with its fonts.
    const paper = fitPageToContent(kind, template, doc)
    // The window prints on the paper it was told of; a refusal still prints, on its default.
    if (hasNativeHost()) void setPrintPage(paper.width, paper.height, paper.margin).finally(print)
    else print()
  }, 300)
}

// Sheet sizes in millimetres for the window's print dialog.
const kSheetSizes: Record<string, [number, number]> = { A4: [210, 297] }

// On a roll each receipt gets a named page as long as itself. The unnamed page takes the
// tallest length, for a print path that knows only one page size per job (the window's). The
// paper of the job in millimetres comes back.
function fitPageToContent(kind: PrintKind, template: PrintTemplate, doc: Document) {
  const g = geometryOf(kind, template)
  const rule = doc.getElementById('cv-page')
  if (!g.rollWidth) {
    const [width, height] = kSheetSizes[g.size ?? 'A4'] ?? kSheetSizes.A4
    return { width, height, margin: g.margin }
  }
  const sheets = [...doc.querySelectorAll<HTMLElement>('.sheet')]
  const heights = sheets.map((s) => s.getBoundingClientRect().height)
  const tallest = Math.max(0, ...heights)
  const paper = { width: g.rollWidth, height: rollLength(g, tallest), margin: g.margin }
  if (!rule) return paper
  const rules = [geometryPageRule(g, tallest)]
  const named = new Set<number>()
  sheets.forEach((sheet, i) => {
    const length = rollLength(g, heights[i])
    sheet.style.setProperty('page', `cv-roll-${length}`)
    if (!named.has(length)) rules.push(geometryPageRule(g, heights[i], `cv-roll-${length}`))
    named.add(length)
  })
  rule.textContent = rules.join('\n')
  return paper
}

/** Opens the print dialog for the order. */
export function printOrder(
  kind: PrintKind,
  order: PrintOrder,
  lines: PrintLine[] = [],
  template: PrintTemplate = {},
): void {
  printDocument(buildPrintDocument(kind, order, lines, template), kind, template)
}

/** Opens one print dialog for many orders, one order per page. */
export function printOrders(kind: PrintKind, entries: PrintEntry[], template: PrintTemplate = {}) {
  printDocument(buildBatchDocument(kind, entries, template), kind, template)
}
