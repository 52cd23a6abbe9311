// The helpers every screen shares, in one import.
export {
  formatYuan,
  formatMoney,
  formatMoneyGrouped,
  formatYuanGrouped,
  yuanToCents,
} from './money'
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
export { default as MoneyInput } from './MoneyInput.vue'
export { default as ChoiceSelect } from './ChoiceSelect.vue'
export { nameChoices, type Choice } from './choices'
export { default as RowMenu } from './RowMenu.vue'
