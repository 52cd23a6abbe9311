/** A file size for display: "-" when not above 0, then B, KB (one decimal) or MB (two). */
export function formatSize(bytes: number | null | undefined): string {
  const n = Number(bytes ?? 0)
  if (!(n > 0)) return '-'
  if (n < 1024) return `${n} B`
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`
  return `${(n / 1024 / 1024).toFixed(2)} MB`
}

/** The proposed backup file name for the local time `now`: corvanta_backup_YYYYMMDD_HHmm.db. */
export function proposedBackupName(now: Date): string {
  const pad = (v: number) => String(v).padStart(2, '0')
  const day = `${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(now.getDate())}`
  return `corvanta_backup_${day}_${pad(now.getHours())}${pad(now.getMinutes())}.db`
}
