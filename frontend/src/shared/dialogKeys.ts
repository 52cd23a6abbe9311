// Keyboard habits of every dialog: the first field takes the focus when a dialog opens, and
// Enter in a one-line text field presses the dialog's primary button (保存, 确认发货, …). Enter
// in a number box only commits the number and moves on to the next field, as in a grid of
// order lines, where a quantity typed and confirmed is not yet a finished order. One pair of
// listeners on the document covers every dialog of every screen.

const kFirstField =
  'input:not([type="hidden"]):not([disabled]):not([readonly]), textarea:not([disabled])'
// Fields that use Enter themselves (choosing an option or a date), and date fields, which
// open their panel on focus.
const kOwnEnter = '.el-select, .el-select-v2, .el-date-editor, .el-autocomplete, .el-cascader'
const kNumberBox = '.el-input-number'

/** The fields of a dialog's body that take the focus without opening a panel, in order. */
function plainFields(dialog: Element): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(`.el-dialog__body ${kFirstField}`)].filter(
    (el) => !el.closest('.el-date-editor') && el.offsetParent !== null,
  )
}

/** Focuses the field after `field`; without one, leaving the field commits its value. */
function moveOn(field: HTMLInputElement, dialog: Element) {
  const fields = plainFields(dialog)
  const next = fields[fields.indexOf(field) + 1]
  if (next) next.focus()
  else field.blur()
}

/** Installs the behaviour on `root`; returns the function that removes it. */
export function installDialogKeys(root: Document = document): () => void {
  // The dialog focuses its own frame once it has opened: hand the focus on to its first field,
  // or to the one marked data-autofocus (a tracking number below its courier choice).
  function onFocusIn(event: FocusEvent) {
    const dialog = event.target
    if (!(dialog instanceof HTMLElement) || !dialog.classList.contains('el-dialog')) return
    const marked = dialog.querySelector<HTMLElement>('.el-dialog__body input[data-autofocus]')
    ;(marked ?? plainFields(dialog)[0])?.focus()
  }

  function onKeyDown(event: KeyboardEvent) {
    if (event.key !== 'Enter' || event.defaultPrevented || event.isComposing) return
    if (event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return
    const field = event.target
    if (!(field instanceof HTMLInputElement) || field.closest(kOwnEnter)) return
    const dialog = field.closest('.el-dialog')
    if (!dialog || !field.closest('.el-dialog__body')) return
    if (field.closest(kNumberBox)) {
      event.preventDefault()
      moveOn(field, dialog)
      return
    }
    const buttons = dialog.querySelectorAll<HTMLButtonElement>(
      '.el-dialog__footer .el-button--primary:not(.is-disabled):not(.is-loading)',
    )
    const submit = buttons[buttons.length - 1]
    if (!submit) return
    event.preventDefault()
    // Leaving the field first commits what it holds before the button reads it.
    field.blur()
    submit.click()
  }

  root.addEventListener('focusin', onFocusIn)
  root.addEventListener('keydown', onKeyDown)
  return () => {
    root.removeEventListener('focusin', onFocusIn)
    root.removeEventListener('keydown', onKeyDown)
  }
}
