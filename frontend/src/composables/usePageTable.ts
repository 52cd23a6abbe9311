// usePageTable: the rows, total, paging, filters and loading flag of one paged list.
//
//   const table = usePageTable((query) => listProducts(query), {
//     initialParams: { keyword: '', status: '' },
//   })
//   const filters = table.params // v-model the filter form on these
//   onMounted(table.load)
//   // 查询: table.search()   重置: table.reset()
//   // <el-table v-loading="table.loading.value" :data="table.rows.value">
//   // <TablePager :table="table" />   (components/TablePager.vue)
//
// fetchPage receives the filters and the paging in one object. A failed load keeps the
// previous rows (the request client showed why).
import { reactive, ref, type Ref, type UnwrapNestedRefs } from 'vue'
import type { Page } from '@/api/client'

export interface Paging {
  page: number
  pageSize: number
}

export const kPageSizes = [10, 20, 50, 100]

export interface PageTableOptions<P extends object> {
  /** The filters as the screen opens; reset() puts them back. */
  initialParams?: P
  pageSize?: number
  /** The pager's choice of page sizes; kPageSizes unless given. */
  pageSizes?: number[]
  /** Runs after search() has loaded page 1 of the filters as they now are. */
  afterSearch?: () => unknown
}

export function usePageTable<T, P extends object = Record<never, never>>(
  fetchPage: (query: Paging & UnwrapNestedRefs<P>) => Promise<Page<T>>,
  options: PageTableOptions<P> = {},
) {
  const initial = options.initialParams ?? ({} as P)
  const params = reactive(structuredClone(initial)) as UnwrapNestedRefs<P>
  const pageSize = options.pageSize ?? 20
  const rows = ref([]) as Ref<T[]>
  const total = ref(0)
  const page = ref(1)
  const size = ref(pageSize)
  const loading = ref(false)
  let latest = 0

  /** Loads the current page; an answer that was overtaken by a newer load is dropped. */
  async function load() {
    const ticket = ++latest
    loading.value = true
    try {
      const answer = await fetchPage({ ...params, page: page.value, pageSize: size.value })
      if (ticket !== latest) return
      rows.value = answer?.list ?? []
      total.value = answer?.total ?? 0
    } catch {
      // The request client has shown the message; the old rows stay.
    } finally {
      if (ticket === latest) loading.value = false
    }
  }

  /** Back to page 1, then load: for 查询, 重置 and a new page size. */
  async function search() {
    page.value = 1
    await load()
    await options.afterSearch?.()
  }

  /** To page `n` of the same filters. */
  function goTo(n: number) {
    page.value = n
    return load()
  }

  /** A new page size, from page 1. */
  function resize(n: number) {
    size.value = n
    return search()
  }

  /** The filters back as the screen opened, then 查询 from page 1. */
  function reset() {
    Object.assign(params, structuredClone(initial))
    return search()
  }

  return {
    rows,
    total,
    page,
    pageSize: size,
    loading,
    load,
    search,
    goTo,
    resize,
    params,
    reset,
    pageSizes: options.pageSizes ?? kPageSizes,
  }
}

export type PageTable = ReturnType<typeof usePageTable<unknown, object>>
