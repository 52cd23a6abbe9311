// Number and money boxes select their whole content when they get the focus, so that what is
// typed replaces the proposed value (typing 2 over a quantity of 1 gives 2, not 12); so does a
// box marked data-select-all, such as a refused tracking number, which the next scan replaces.
// One listener on the document covers every such box of every screen and dialog.

const kNumberBox = '.el-input-number input, input[data-select-all]'

/** Installs the behaviour on `root`; returns the function that removes it. */
export function installSelectOnFocus(root: Document = document): () => void {
  // A click places the caret after the focus event, undoing the selection. The first click
  // into a box since it got the focus (by that click, by Tab or by the program moving on to
  // it) selects again on mouseup and keeps it; a further click places the caret as usual.
  let freshlyFocused: HTMLInputElement | null = null

  function onFocusIn(event: FocusEvent) {
    const input = event.target
    if (!(input instanceof HTMLInputElement) || !input.matches(kNumberBox)) return
    input.select()
    freshlyFocused = input
  }
  function onMouseDown(event: MouseEvent) {
    if (event.target !== freshlyFocused) freshlyFocused = null
  }
  function onMouseUp(event: MouseEvent) {
    if (freshlyFocused && event.target === freshlyFocused) {
      event.preventDefault()
      freshlyFocused.select()
    }
    freshlyFocused = null
  }

  root.addEventListener('focusin', onFocusIn)
  root.addEventListener('mousedown', onMouseDown, true)
  root.addEventListener('mouseup', onMouseUp)
  return () => {
    root.removeEventListener('focusin', onFocusIn)
    root.removeEventListener('mousedown', onMouseDown, true)
    root.removeEventListener('mouseup', onMouseUp)
  }
}
