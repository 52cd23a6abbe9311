// Date texts for display and for filters. Server times are local-time texts
// "YYYY-MM-DD HH:mm:ss"; bare dates are "YYYY-MM-DD".
import dayjs from 'dayjs'

/** The date in the pattern, "-" for an empty text; an unreadable text is shown as it is. */
export function formatDate(text: string | null | undefined, pattern = 'YYYY-MM-DD'): string {
  if (!text) return '-'
  const day = dayjs(text)
  return day.isValid() ? day.format(pattern) : text
}

/** YYYY-MM-DD HH:mm (no seconds), or "-" when empty. */
export function formatDateTime(text: string | null | undefined): string {
  return formatDate(text, 'YYYY-MM-DD HH:mm')
}

/** Today as YYYY-MM-DD. */
export function todayText(): string {
  return dayjs().format('YYYY-MM-DD')
}

/** The date n days before today as YYYY-MM-DD. */
export function daysAgo(n: number): string {
  return dayjs().subtract(n, 'day').format('YYYY-MM-DD')
}
