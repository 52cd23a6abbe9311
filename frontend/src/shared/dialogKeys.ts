// Keyboard habits of every dialog: the first field takes the focus when a dialog opens, and
// Enter in a one-line field presses the dialog's primary button (保存, 确认发货, …). One pair of
// listeners on the document covers every dialog of every screen.

const kFirstField =
  'input:not([type="hidden"]):not([disabled]):not([readonly]), textarea:not([disabled])'
// Fields that use Enter themselves (choosing an option or a date), and date fields, which
// open their panel on focus.
const kOwnEnter = '.el-select, .el-select-v2, .el-date-editor, .el-autocomplete, .el-cascader'

/** Installs the behaviour on `root`; returns the function that removes it. */
export function installDialogKeys(root: Document = document): () => void {
  // The dialog focuses its own frame once it has opened: hand the focus on to its first field.
  function onFocusIn(event: FocusEvent) {
    const dialog = event.target
    if (!(dialog instanceof HTMLElement) || !dialog.classList.contains('el-dialog')) return
    const field = [...dialog.querySelectorAll<HTMLElement>(`.el-dialog__body ${kFirstField}`)].find(
      (el) => !el.closest('.el-date-editor') && el.offsetParent !== null,
    )
    field?.focus()
  }

  function onKeyDown(event: KeyboardEvent) {
    if (event.key !== 'Enter' || event.defaultPrevented || event.isComposing) return
    if (event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return
    const field = event.target
    if (!(field instanceof HTMLInputElement) || field.closest(kOwnEnter)) return
    const dialog = field.closest('.el-dialog')
    if (!dialog || !field.closest('.el-dialog__body')) return
    const buttons = dialog.querySelectorAll<HTMLButtonElement>(
      '.el-dialog__footer .el-button--primary:not(.is-disabled):not(.is-loading)',
    )
    const submit = buttons[buttons.length - 1]
    if (!submit) return
    event.preventDefault()
    // Leaving the field first commits what a number box holds before the button reads it.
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
