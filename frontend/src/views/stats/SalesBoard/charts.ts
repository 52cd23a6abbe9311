// Chart descriptions of the sales board.
import type { SalesBoard } from '@/api/stats'
import { formatYuanGrouped } from '@/shared'
import { toYuan, type ChartOption } from '@/composables/useChart'

interface AxisParam {
  axisValue: string
  seriesName: string
  value: number
  marker: string
}

export function salesOption(board: SalesBoard): ChartOption {
  return {
    legend: { top: 0, right: 0, data: ['销售额', '毛利'] },
    tooltip: {
      trigger: 'axis',
      formatter: (params: AxisParam[]) =>
        [params[0]?.axisValue ?? '']
          .concat(
            params.map((p) => `${p.marker}${p.seriesName}：${formatYuanGrouped(Number(p.value))}`),
          )
          .join('<br/>'),
    },
    grid: { left: 16, right: 24, top: 40, bottom: 8, containLabel: true },
    xAxis: { type: 'category', data: board.labels },
    yAxis: { type: 'value', name: '金额(元)' },
    series: [
      {
        name: '销售额',
        type: 'bar',
        barMaxWidth: 26,
        data: board.sales.map(toYuan),
        itemStyle: { color: '#409eff' },
      },
      {
        name: '毛利',
        type: 'line',
        smooth: true,
        data: board.profits.map(toYuan),
        itemStyle: { color: '#67c23a' },
        lineStyle: { color: '#67c23a' },
      },
    ],
  }
}

export function ordersOption(board: SalesBoard): ChartOption {
  return {
    tooltip: {
      trigger: 'axis',
      formatter: (params: AxisParam[]) =>
        `${params[0]?.axisValue ?? ''}<br/>订单量：${params[0]?.value ?? 0} 单`,
    },
    grid: { left: 16, right: 16, top: 40, bottom: 8, containLabel: true },
    xAxis: { type: 'category', data: board.labels },
    yAxis: { type: 'value', name: '订单量(单)', minInterval: 1 },
    series: [
      {
        name: '订单量',
        type: 'bar',
        barMaxWidth: 26,
        data: board.orders,
        itemStyle: { color: '#e6a23c' },
      },
    ],
  }
}
