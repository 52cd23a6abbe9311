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
  printOrders,
  printDocument,
  buildPrintDocument,
  buildBatchDocument,
  buildPickListDocument,
  kRoll58Paper,
  escapeHtml,
  type PrintKind,
  type PrintOrder,
  type PrintLine,
  type PrintTemplate,
  type PrintEntry,
} from './print'
export { confirmThen } from './confirm'
export { default as MoneyInput } from './MoneyInput.vue'
export { default as ShipDeadlineTag } from './ShipDeadlineTag.vue'
export { default as StackedDateTime } from './StackedDateTime.vue'
export { default as ChoiceSelect } from './ChoiceSelect.vue'
export { nameChoices, type Choice } from './choices'
export { default as RowMenu } from './RowMenu.vue'
