import dayjs from 'dayjs'

const kWeekdays = ['星期日', '星期一', '星期二', '星期三', '星期四', '星期五', '星期六']

/** The header's date line, e.g. "2026年01月05日 星期一". */
export function headerDateText(at: Date = new Date()): string {
  const day = dayjs(at)
  return `${day.format('YYYY年MM月DD日')} ${kWeekdays[day.day()]}`
}
