// The helpers every screen shares, in one import.
export { formatYuan, formatMoney, yuanToCents } from './money'
export { formatDate, formatDateTime, todayText, daysAgo } from './dates'
export { statusTagType, type TagType } from './status'
export { exportReport, exportFileName, kExportTitles } from './export'
export {
  printOrder,
  buildPrintDocument,
  escapeHtml,
  type PrintKind,
  type PrintOrder,
  type PrintLine,
  type PrintTemplate,
} from './print'
export { confirmThen } from './confirm'
export { default as MoneyInput } from './MoneyInput.vue'
