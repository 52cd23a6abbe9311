// Confirm, then act: the warning box in front of every deleting or state-changing button.
import { ElMessage, ElMessageBox } from 'element-plus'

/**
 * Asks `text` under `title`; once confirmed, runs `act`, shows `done` and then `after` (the
 * list's reload). Cancelling does nothing. A failing `act` rejects as it is (the request client
 * has shown why), and neither `done` nor `after` runs.
 */
export async function confirmThen(
  text: string,
  title: string,
  act: () => Promise<unknown>,
  done: string,
  after?: () => unknown,
) {
  try {
    await ElMessageBox.confirm(text, title, { type: 'warning' })
  } catch {
    return
  }
  await act()
  ElMessage.success(done)
  after?.()
}
