// Number and money boxes select their whole content when they get the focus, so that what is
// typed replaces the proposed value (typing 2 over a quantity of 1 gives 2, not 12). One
// listener on the document covers every number box of every screen and dialog.

const kNumberBox = '.el-input-number input'

/** Installs the behaviour on `root`; returns the function that removes it. */
export function installSelectOnFocus(root: Document = document): () => void {
  // A click places the caret on mouseup, after the focus: the first mouseup of a click that
  // focused the box keeps the selection instead.
  let focusedByPointer: HTMLInputElement | null = null

  function onFocusIn(event: FocusEvent) {
    const input = event.target
    if (!(input instanceof HTMLInputElement) || !input.matches(kNumberBox)) return
    input.select()
    focusedByPointer = input
  }
  function onMouseUp(event: MouseEvent) {
    if (event.target === focusedByPointer) event.preventDefault()
    focusedByPointer = null
  }
  function onMouseDown() {
    focusedByPointer = null
  }

  root.addEventListener('focusin', onFocusIn)
  root.addEventListener('mouseup', onMouseUp)
  root.addEventListener('mousedown', onMouseDown, true)
  return () => {
    root.removeEventListener('focusin', onFocusIn)
    root.removeEventListener('mouseup', onMouseUp)
    root.removeEventListener('mousedown', onMouseDown, true)
  }
}
