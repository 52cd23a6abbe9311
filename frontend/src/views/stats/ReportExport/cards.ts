// The sixteen report cards of the report centre, in the order they are shown.

export type CardControl = 'keyword' | 'granularity' | 'sortBy' | 'anchor'

export interface ReportCard {
  type: string
  name: string
  tag: string
  description: string
  control?: CardControl
  needsRange: boolean
  /** The right the report's lists need beyond reading (the money reports need money). */
  right?: string
}

export const kReportCards: ReportCard[] = [
  {
    type: 'products',
    name: '商品档案',
    tag: '关键词（可选）',
    description: '导出全部商品基础档案，可按名称或编码筛选。',
    control: 'keyword',
    needsRange: false,
  },
  {
    type: 'skus',
    name: 'SKU规格',
    tag: '关键词（可选）',
    description: '导出商品 SKU 规格、条码与库存信息。',
    control: 'keyword',
    needsRange: false,
  },
  {
    type: 'stock_flows',
    name: '库存流水',
    tag: '日期范围',
    description: '导出指定日期范围内的出入库流水明细。',
    needsRange: true,
  },
  {
    type: 'stock_warn',
    name: '库存预警',
    tag: '无',
    description: '导出当前库存低于预警值的商品清单。',
    needsRange: false,
  },
  {
    type: 'suppliers',
    name: '供应商',
    tag: '无',
    description: '导出供应商档案与结算方式信息。',
    needsRange: false,
  },
  {
    type: 'sessions',
    name: '直播场次',
    tag: '日期范围',
    description: '导出指定日期范围内的直播场次明细。',
    needsRange: true,
  },
  {
    type: 'orders',
    name: '订单列表',
    tag: '日期范围',
    description: '导出指定日期范围内的订单明细。',
    needsRange: true,
  },
  {
    type: 'samples',
    name: '样品领用',
    tag: '无',
    description: '导出样品领用、归还与损耗记录。',
    needsRange: false,
  },
  {
    type: 'aftersales',
    name: '退换货记录',
    tag: '日期范围',
    description: '导出指定日期范围内的退换货记录。',
    needsRange: true,
  },
  {
    type: 'customers',
    name: '客户档案',
    tag: '无',
    description: '导出客户档案与成交汇总信息。',
    needsRange: false,
  },
  {
    type: 'reconcile',
    name: '客户对账',
    tag: '日期范围',
    description: '导出指定日期范围内的客户对账单。',
    needsRange: true,
    right: 'money',
  },
  {
    type: 'sales',
    name: '销售看板',
    tag: '日期范围 + 粒度',
    description: '按日、周、月汇总销售额、订单量、退款额与毛利。',
    control: 'granularity',
    needsRange: true,
    right: 'money',
  },
  {
    type: 'hot_products',
    name: '商品热销排行',
    tag: '日期范围 + 排序',
    description: '导出商品销量、销售额、毛利与退货情况排行。',
    control: 'sortBy',
    needsRange: true,
    right: 'money',
  },
  {
    type: 'session_compare',
    name: '直播场次营收对比',
    tag: '日期范围',
    description: '导出各场次成交额、净销售额、毛利与客单价。',
    needsRange: true,
    right: 'money',
  },
  {
    type: 'settlements',
    name: '佣金结算记录',
    tag: '无',
    description: '导出佣金结算记录明细。',
    needsRange: false,
    right: 'money',
  },
  {
    type: 'performance',
    name: '主播业绩单',
    tag: '主播 + 日期范围',
    description: '导出指定主播的业绩汇总与订单明细。',
    control: 'anchor',
    needsRange: true,
    right: 'money',
  },
]

export const kRangeMissing = '请选择全局日期范围'
export const kAnchorMissing = '请选择主播后再导出业绩单'

export interface CardInputs {
  range: [string, string] | null
  keyword: Record<string, string>
  granularity: string
  sortBy: string
  anchor: string
}

/**
 * The export parameters of a card, or the warning that stops it: the global range for the
 * cards that need one, and each card's own control.
 */
export function cardParams(
  card: ReportCard,
  inputs: CardInputs,
): { params: Record<string, string> } | { warning: string } {
  const params: Record<string, string> = {}
  if (card.needsRange) {
    const [start, end] = inputs.range ?? ['', '']
    if (!start || !end) return { warning: kRangeMissing }
    params.start = start
    params.end = end
  }
  switch (card.control) {
    case 'keyword':
      params.keyword = (inputs.keyword[card.type] ?? '').trim()
      break
    case 'granularity':
      params.granularity = inputs.granularity
      break
    case 'sortBy':
      params.sortBy = inputs.sortBy
      break
    case 'anchor':
      if (!inputs.anchor) return { warning: kAnchorMissing }
      params.anchor = inputs.anchor
      break
  }
  return { params }
}
