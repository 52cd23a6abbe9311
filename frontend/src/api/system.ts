// Administration endpoints: system information, opening a folder, the settings, the
// operation log and the two print templates.
import { http, type Page, type QueryParams } from './client'
import type { PrintTemplate } from '@/shared'

export interface SystemInfo {
  app_name: string
  version: string
  product_id: string
  company: string
  db_path: string
  data_dir: string
  images_dir: string
  logs_dir: string
  backup_dir: string
  last_backup_time: string
}

export interface ConfigRow {
  key: string
  value: string
}

export interface LogRow {
  id: number
  username: string
  module: string
  action: string
  object_id: string
  content: string
  create_time: string
}

/** Both templates, every member present as the server answers them. */
export interface PrintTemplates {
  receipt: Required<PrintTemplate>
  shipping: Required<PrintTemplate>
}

export function systemInfo() {
  return http.get<SystemInfo>('/system/info')
}

/** Opens the folder (or the folder of a file) in the file manager; answers the folder. */
export function openDir(path: string) {
  return http.post<{ path: string }>('/system/open-dir', { path })
}

export function getConfigs() {
  return http.get<{ list: ConfigRow[] }>('/config')
}

/**
 * Saves the writable settings (company_name, default_freight, sample_return_days, order_no_prefix,
 * ship_deadline_hours, auto_backup_enabled, auto_backup_hour, auto_backup_keep); administrators
 * only.
 */
export function putConfigs(values: Record<string, string>) {
  return http.put<{ message: string }>('/config', values)
}

export function listLogs(params: QueryParams) {
  return http.get<Page<LogRow>>('/logs', params)
}

export function getPrintTemplates() {
  return http.get<PrintTemplates>('/print/templates')
}

export function putPrintTemplates(templates: PrintTemplates) {
  return http.put<{ message: string }>('/print/templates', templates)
}
