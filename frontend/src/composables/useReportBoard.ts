// useReportBoard: the load of a report board, the same on every board: check the filters, fetch,
// keep the previous figures when the fetch fails (the request client has shown why), then
// draw the charts once the page has rendered the new figures.
//
//   const board = useReportBoard({
//     initial: [] as HotProductRow[],
//     ready: () => rangeComplete(range.value),
//     fetch: async () => (await hotProducts(query())).list,
//     draw: (rows) => chart.draw(chartOption(rows)),
//   })
//   const { data: rows, loading, load } = board
//   onMounted(load)
import { nextTick, ref, type Ref } from 'vue'

export interface ReportBoardOptions<T> {
  /** The figures before the first answer; without it nothing is drawn until one arrives. */
  initial?: T
  /** False when the filters cannot be asked yet (an incomplete range): load does nothing. */
  ready?: () => boolean
  fetch: () => Promise<T>
  draw: (data: T) => void
}

export interface ReportBoard<D> {
  data: Ref<D>
  loading: Ref<boolean>
  load: () => Promise<void>
}

export function useReportBoard<T>(options: ReportBoardOptions<T> & { initial: T }): ReportBoard<T>
export function useReportBoard<T>(options: ReportBoardOptions<T>): ReportBoard<T | undefined>
export function useReportBoard<T>(options: ReportBoardOptions<T>): ReportBoard<T | undefined> {
  const data = ref(options.initial) as Ref<T | undefined>
  const loading = ref(false)

  async function load() {
    if (options.ready && !options.ready()) return
    loading.value = true
    try {
      data.value = await options.fetch()
    } catch {
      // The request client has shown why; the previous figures stay.
    } finally {
      loading.value = false
    }
    await nextTick()
    if (data.value !== undefined) options.draw(data.value)
  }

  return { data, loading, load }
}
