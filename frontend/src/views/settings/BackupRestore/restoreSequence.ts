// The restore of one backup file: inspect it (or upload it, which inspects it too), ask a
// second time with what it holds, restore, and tell the user to restart. Resolves true when
// the data was restored.
import { h } from 'vue'
import { ElMessageBox } from 'element-plus'
import { inspectBackup, restoreBackup, type BackupInfo } from '@/api/backup'
import { formatSize } from './formatSize'

function confirmLines(info: BackupInfo) {
  return [
    '备份文件：' + info.path,
    '文件大小：' + formatSize(info.file_size),
    '备份时间：' + info.backup_time,
    `商品 ${info.product_count} 个 · 订单 ${info.order_count} 单 · 客户 ${info.customer_count} 个 · 场次 ${info.session_count} 个`,
  ]
}

/**
 * `inspect` answers what the file holds; by default the path is inspected.
 * `onRestoring` marks the busy state while the restore request runs.
 */
export async function runRestore(
  path: string,
  onRestoring: (busy: boolean) => void,
  inspect: () => Promise<BackupInfo> = () => inspectBackup(path),
) {
  let info: BackupInfo
  try {
    info = await inspect()
  } catch {
    return false // the request client has shown why
  }
  const confirmed = await ElMessageBox.confirm(
    h('div', { class: 'cv-restore-confirm' }, [
      ...confirmLines(info).map((line) => h('div', line)),
      h('p', '恢复将覆盖当前全部业务数据，且无法撤销（系统会先自动生成安全备份）。确定继续吗？'),
    ]),
    '恢复备份二次确认',
    {
      type: 'warning',
      confirmButtonText: '确认恢复',
      cancelButtonText: '取消',
      closeOnClickModal: false,
    },
  ).catch(() => false)
  if (!confirmed) return false
  onRestoring(true)
  let message: string
  try {
    message = (await restoreBackup(info.path)).message
  } catch {
    return false
  } finally {
    onRestoring(false)
  }
  await ElMessageBox.alert(
    h('div', [
      h('div', message || '数据恢复成功'),
      h('div', '建议立即重启软件，确保所有页面加载最新数据。'),
    ]),
    '恢复完成',
    { confirmButtonText: '我知道了', type: 'success' },
  ).catch(() => undefined)
  return true
}
