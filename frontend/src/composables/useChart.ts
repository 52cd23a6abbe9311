// One ECharts chart in one element: drawn from a full option each time (nothing is merged),
// resized with the window and disposed with the screen. The aria component writes a text
// description of the chart onto the element, which screen readers and the interface tests read.
import { onBeforeUnmount, onMounted, shallowRef, type Ref } from 'vue'
import * as echarts from 'echarts/core'
import { BarChart, LineChart, PieChart } from 'echarts/charts'
import { AriaComponent, GridComponent, LegendComponent, TooltipComponent } from 'echarts/components'
import { CanvasRenderer } from 'echarts/renderers'

echarts.use([
  BarChart,
  LineChart,
  PieChart,
  AriaComponent,
  GridComponent,
  LegendComponent,
  TooltipComponent,
  CanvasRenderer,
])

export type ChartOption = echarts.EChartsCoreOption

export function useChart(el: Ref<HTMLElement | undefined>) {
  const chart = shallowRef<echarts.ECharts>()

  function draw(option: ChartOption) {
    if (!el.value) return
    chart.value ??= echarts.init(el.value)
    chart.value.setOption({ aria: { enabled: true }, ...option }, true)
  }

  const resize = () => chart.value?.resize()
  onMounted(() => window.addEventListener('resize', resize))
  onBeforeUnmount(() => {
    window.removeEventListener('resize', resize)
    chart.value?.dispose()
  })
  return { draw }
}

/** Cents as a yuan number for a chart series. */
export function toYuan(cents: number): number {
  return Math.round(cents) / 100
}

/** A label cut to `max` characters, with "..." when it was longer. */
export function cutLabel(text: string, max: number): string {
  const chars = Array.from(text ?? '')
  return chars.length > max ? chars.slice(0, max).join('') + '...' : text
}
