// useTickedRows: the ticks of a paged table, kept by row id across pages, so that a packer
// can tick 100 orders on one page and 100 on the next and print them as one job.
//
//   const ticks = useTickedRows(table.rows, tableRef)
//   <el-table ref="tableRef" row-key="id" @select="ticks.onSelect" @select-all="ticks.onSelectAll">
//   已选 {{ ticks.count.value }} 笔  <el-button @click="ticks.clear">清空</el-button>
//
// The table's own selection shows only the ticks of the rows on screen; it is set again from
// the kept ticks whenever the rows change. Only the user's clicks (select, select-all) change
// the kept ticks; a new filter keeps the ticks of the rows it still lists (refilter).
import { computed, nextTick, shallowRef, watch, type Ref } from 'vue'

interface Row {
  id: number
}

/** The part of el-table that the ticks drive. */
export interface TickableTable {
  toggleRowSelection: (row: never, selected?: boolean, ignoreSelectable?: boolean) => void
  clearSelection: () => void
}

// A filter is asked about the ticked rows in groups of this many.
const kAskedAtOnce = 200

/**
 * `stillListed` answers which of the given ids the screen's filters, as they are now, still
 * list; refilter() drops the other ticks.
 */
export function useTickedRows<T extends Row>(
  rows: Ref<T[]>,
  table: Ref<TickableTable | undefined>,
  stillListed?: (ids: number[]) => Promise<number[]>,
) {
  // Replaced whole on every change, so that the count and the list follow.
  const ticked = shallowRef(new Map<number, T>())
  const count = computed(() => ticked.value.size)
  const list = computed(() => [...ticked.value.values()])

  function showOnPage() {
    const t = table.value
    if (!t) return
    t.clearSelection()
    for (const row of rows.value)
      if (ticked.value.has(row.id)) t.toggleRowSelection(row as never, true, false)
  }

  watch(rows, (page) => {
    // The rows on screen are the newer copies: a status changed since the tick shows.
    if (page.some((r) => ticked.value.has(r.id))) {
      const next = new Map(ticked.value)
      for (const row of page) if (next.has(row.id)) next.set(row.id, row)
      ticked.value = next
    }
    nextTick(showOnPage)
  })

  /** el-table's `select`: one row's box was clicked. */
  function onSelect(selection: T[], row: T) {
    const next = new Map(ticked.value)
    if (selection.some((r) => r.id === row.id)) next.set(row.id, row)
    else next.delete(row.id)
    ticked.value = next
  }

  /** el-table's `select-all`: the header box ticks or unticks the whole page. */
  function onSelectAll(selection: T[]) {
    const next = new Map(ticked.value)
    for (const row of rows.value) {
      if (selection.length > 0) next.set(row.id, row)
      else next.delete(row.id)
    }
    ticked.value = next
  }

  function clear() {
    ticked.value = new Map()
    table.value?.clearSelection()
  }

  /**
   * After a filter change: the ticks of rows the filters no longer list go. A row ticked while
   * the question runs stays.
   */
  async function refilter() {
    if (!stillListed || ticked.value.size === 0) return
    const asked = [...ticked.value.keys()]
    const kept = new Set<number>()
    for (let i = 0; i < asked.length; i += kAskedAtOnce)
      for (const id of await stillListed(asked.slice(i, i + kAskedAtOnce))) kept.add(id)
    const next = new Map(ticked.value)
    for (const id of asked) if (!kept.has(id)) next.delete(id)
    ticked.value = next
    showOnPage()
  }

  return { count, list, onSelect, onSelectAll, clear, refilter }
}
