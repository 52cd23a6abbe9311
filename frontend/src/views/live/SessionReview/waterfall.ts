// The steps of a waterfall from sales to profit as three stacked bar series: an invisible base,
// the part above zero and the part below it (ECharts stacks each sign on its own, so a step that
// crosses zero is drawn in two parts from zero).
import type { SessionProfit } from '@/api/profit'

export interface WaterfallStep {
  label: string
  /** Cents; a cost is a negative delta, the first and last steps are totals. */
  value: number
  total?: boolean
}

export interface WaterfallSeries {
  labels: string[]
  base: number[]
  above: number[]
  below: number[]
}

export function profitSteps(p: SessionProfit): WaterfallStep[] {
  return [
    { label: '销售额', value: p.sales, total: true },
    { label: '退款', value: -p.refunds },
    { label: '商品成本', value: -p.goods_cost },
    { label: '主播佣金', value: -p.commission },
    { label: '平台费', value: -p.platform_fee },
    { label: '运费', value: -p.freight_cost },
    { label: '样品损耗', value: -p.sample_loss },
    { label: '场次费用', value: -p.session_costs },
    { label: '利润', value: p.profit, total: true },
  ]
}

/** Each step's bar spans from the running total before it to the one after it (totals from 0). */
export function waterfallSeries(steps: WaterfallStep[]): WaterfallSeries {
  const out: WaterfallSeries = { labels: [], base: [], above: [], below: [] }
  let running = 0
  for (const step of steps) {
    const from = step.total ? 0 : running
    const to = step.total ? step.value : running + step.value
    running = to
    const lo = Math.min(from, to)
    const hi = Math.max(from, to)
    out.labels.push(step.label)
    if (lo >= 0) {
      out.base.push(lo)
      out.above.push(hi - lo)
      out.below.push(0)
    } else if (hi <= 0) {
      out.base.push(hi)
      out.above.push(0)
      out.below.push(lo - hi)
    } else {
      out.base.push(0)
      out.above.push(hi)
      out.below.push(lo)
    }
  }
  return out
}
