// Excel export: in the window, ask for a path with the host's save dialog, then
// let the API write the workbook there; in a browser, the API answers the
// workbook as a download that the browser saves.
import dayjs from 'dayjs'
import { ElMessage } from 'element-plus'
import { download, http } from '@/api/client'
import { hostMode, saveDownload, saveFileDialog } from '@/host/bridge'

export const kExportTitles: Record<string, string> = {
  products: '商品档案',
  skus: 'SKU规格',
  stock_flows: '库存流水',
  stock_warn: '库存预警',
  suppliers: '供应商',
  sessions: '直播场次',
  orders: '订单列表',
  samples: '样品领用归还',
  aftersales: '退换货记录',
  customers: '客户档案',
  reconcile: '客户对账',
  sales: '销售看板',
  hot_products: '商品热销排行',
  session_compare: '直播场次营收对比',
  session_profit: '场次利润',
  performance: '主播业绩单',
  settlements: '佣金结算记录',
  ship_sheet: '待发货面单',
  picklist: '拣货单',
  product_import_errors: '商品导入错误标注',
  product_import_template: '商品导入模板',
  stockcount: '盘点表',
  stockcount_result: '盘点结果',
}

export const kNoSaveDialog = '无法打开文件保存对话框，请在桌面客户端中操作'

/** The most rows a workbook of a long list holds; the server cuts there. */
export const kExportRowLimit = 50000

/** Whether the workbook holds every row its filters matched, and how many they matched. */
interface WrittenExtent {
  truncated?: boolean
  total?: number
}

function reportWritten(where: string, extent: WrittenExtent) {
  if (extent.truncated) {
    ElMessage.warning({
      message: `已导出前 ${kExportRowLimit} 行（共 ${extent.total} 行），请缩小日期范围分批导出`,
      duration: 8000,
    })
  } else {
    ElMessage.success('导出成功：' + where)
  }
}

/** The proposed file name, e.g. "订单列表_20261220_1530.xlsx". */
export function exportFileName(type: string, at: Date = new Date()): string {
  const title = kExportTitles[type] ?? '数据'
  return `${title}_${dayjs(at).format('YYYYMMDD_HHmm')}.xlsx`
}

/**
 * Writes one report workbook. True when a workbook was written (or handed to
 * the browser); false when the dialog could not open or the user cancelled. A
 * refused export request is shown by the request client and rejects.
 */
export async function exportReport(
  type: string,
  filters: Record<string, unknown> = {},
): Promise<boolean> {
  // Every filter of the export request is text: a screen's numeric id or an unset filter
  // must not make the whole request unreadable. Lists (an import's rows) go as they are.
  const textFilters = Object.fromEntries(
    Object.entries(filters).map(([key, value]) => [
      key,
      Array.isArray(value) ? value : value == null ? '' : String(value),
    ]),
  )
  if (hostMode() === 'browser') {
    const { file, name, headers } = await download('/export/download', { ...textFilters, type })
    saveDownload(file, name)
    const total = Number(headers.get('X-Export-Total') ?? 0)
    reportWritten(name, { truncated: headers.get('X-Export-Truncated') === '1', total })
    return true
  }
  let path: string
  try {
    path = await saveFileDialog(exportFileName(type), 'Excel 文件', '*.xlsx')
  } catch {
    ElMessage.warning(kNoSaveDialog)
    return false
  }
  if (!path) return false
  const data = await http.post<WrittenExtent & { path?: string }>('/export', {
    ...textFilters,
    type,
    path,
  })
  reportWritten(data?.path ?? path, data ?? {})
  return true
}
