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

// A chart is drawn in a task of its own, after the screen that asked for it has rendered: the
// first drawing of a chart takes about 100 ms, and a screen's table and its charts together
// would hold the main thread for several times that. Of several drawings asked for before
// the task runs, the last one is drawn.
export function useChart(el: Ref<HTMLElement | undefined>) {
  const chart = shallowRef<echarts.ECharts>()
  let next: ChartOption | undefined
  let disposed = false

  function drawNext() {
    const option = next
    next = undefined
    if (!option || disposed || !el.value) return
    chart.value ??= echarts.init(el.value)
    chart.value.setOption({ aria: { enabled: true }, ...option }, true)
  }

  function draw(option: ChartOption) {
    if (next === undefined) setTimeout(drawNext)
    next = option
  }

  const resize = () => chart.value?.resize()
  onMounted(() => window.addEventListener('resize', resize))
  onBeforeUnmount(() => {
    disposed = true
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
