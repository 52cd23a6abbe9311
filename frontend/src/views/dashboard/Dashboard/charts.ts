// Chart descriptions of the start screen.
import type { PieSlice, TrendPoint } from '@/api/stats'
import { toYuan, type ChartOption } from '@/composables/useChart'

export const kPieColors = ['#409eff', '#67c23a', '#e6a23c', '#f56c6c', '#9254de', '#909399']

/** Sales as a smoothed area line on the left axis, order counts as bars on the right. */
export function trendOption(points: TrendPoint[]): ChartOption {
  return {
    legend: { top: 0, right: 0, data: ['销售额', '订单数'] },
    tooltip: { trigger: 'axis' },
    // Room for the axis labels themselves: amounts in the millions need more than a fixed margin.
    grid: { left: 16, right: 16, top: 60, bottom: 8, containLabel: true },
    xAxis: { type: 'category', boundaryGap: false, data: points.map((p) => p.label) },
    yAxis: [
      { type: 'value', name: '销售额(元)' },
      { type: 'value', name: '订单数', minInterval: 1, splitLine: { show: false } },
    ],
    series: [
      {
        name: '销售额',
        type: 'line',
        smooth: true,
        data: points.map((p) => toYuan(p.amount)),
        itemStyle: { color: '#409eff' },
        lineStyle: { color: '#409eff' },
        areaStyle: { color: 'rgba(64, 158, 255, 0.12)' },
      },
      {
        name: '订单数',
        type: 'bar',
        yAxisIndex: 1,
        barWidth: 12,
        data: points.map((p) => p.orders),
        itemStyle: { color: '#c6e2ff' },
      },
    ],
  }
}

/** The product mix as a ring with a vertical legend on the right. */
export function pieOption(slices: PieSlice[]): ChartOption {
  return {
    color: kPieColors,
    tooltip: { trigger: 'item', formatter: '{b}：{c} 件（{d}%）' },
    // Long product names are cut so that the legend stays clear of the ring.
    legend: {
      orient: 'vertical',
      right: 0,
      top: 'middle',
      type: 'scroll',
      textStyle: { width: 96, overflow: 'truncate' },
    },
    series: [
      {
        name: '商品销量',
        type: 'pie',
        radius: ['42%', '66%'],
        center: ['38%', '50%'],
        label: { show: false },
        labelLine: { show: false },
        data: slices,
      },
    ],
  }
}
