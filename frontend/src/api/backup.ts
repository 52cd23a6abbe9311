// Backup endpoints: a backup on request, the history, inspecting a file and restoring it;
// outside the window a backup is downloaded and a file to restore is uploaded first.
import { download, http, upload, type DownloadProgress, type RequestOptions } from './client'

export interface BackupRow {
  id: number
  file_path: string
  file_size: number
  backup_time: string
  /** 'safety': the copy made before a restore; 'download': a backup the browser saved. */
  type: 'backup' | 'auto' | 'restore' | 'safety' | 'download' | string
  remark: string
  /** Whether a file is at `file_path` now; `current_size` only when it is. */
  exists: boolean
  current_size?: number
}

export interface BackupInfo {
  path: string
  file_size: number
  backup_time: string
  order_count: number
  product_count: number
  customer_count: number
  session_count: number
}

export function createBackup(path: string) {
  return http.post<{ path: string; size: number; backup_time: string }>('/backup', { path })
}

export function listBackups(options?: RequestOptions) {
  return http.get<{ list: BackupRow[] }>('/backups', undefined, options)
}

export function inspectBackup(path: string) {
  return http.post<BackupInfo>('/backup/inspect', { path })
}

export function restoreBackup(path: string) {
  return http.post<{ message: string }>('/backup/restore', { path })
}

/** A backup of the current data as a download; `onProgress` follows its bytes. */
export function downloadBackup(onProgress?: DownloadProgress) {
  return download('/backup/download', {}, undefined, onProgress)
}

/** Whether the daily automatic backup is being written now. */
export function backupStatus(options?: RequestOptions) {
  return http.get<{ auto_running: boolean }>('/backup/status', undefined, options)
}

/** Uploads a backup file into the backup folder and inspects it there. */
export function uploadBackup(file: Blob) {
  return upload<BackupInfo>('/backup/upload', file)
}
