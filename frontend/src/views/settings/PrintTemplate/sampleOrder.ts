// The sample order that the template screen previews and test-prints.
import type { PrintLine, PrintOrder, PrintTemplate } from '@/shared'

export type TemplateKind = 'receipt' | 'shipping'

export type EditableTemplate = Required<PrintTemplate>

export const kSampleOrder: PrintOrder = {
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

export const kSampleLines: PrintLine[] = [
  { product_name: '示例商品', spec: '均码', qty: 2, price: 9900, amount: 19800 },
  { product_name: '示例商品', spec: '白色', qty: 1, price: 8900, amount: 8900 },
]

/** What the screen holds before the stored templates have been loaded. */
export function initialTemplates(): Record<TemplateKind, EditableTemplate> {
  const flags = {
    show_phone: true,
    show_address: true,
    show_items: true,
    show_amount: true,
    show_remark: true,
  }
  return {
    receipt: {
      title: '柯凡达 Corvanta 订单小票',
      paper: '80mm',
      ...flags,
      show_express: false,
      footer: '',
    },
    shipping: { title: '出货单', paper: 'A4', ...flags, show_express: true, footer: '' },
  }
}
