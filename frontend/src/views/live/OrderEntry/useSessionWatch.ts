// Keeps the session choices current while the screen is open. A broadcast that ends in the
// meantime stays chosen (orders may still be booked to it) and a warning says it has ended,
// so the seller notices before the next order rather than after.
import { computed, onBeforeUnmount, onMounted, watch, type Ref } from 'vue'
import type { SessionOption } from '@/api/sessions'

const kRefreshMs = 15_000

export function useSessionWatch(
  sessions: Ref<SessionOption[]>,
  chosenId: () => number | undefined,
  reload: () => Promise<void>,
) {
  // Sessions seen running during this visit; only their ending is news.
  const seenRunning = new Set<number>()
  watch(
    sessions,
    (list) => list.filter((s) => s.status === '直播中').forEach((s) => seenRunning.add(s.id)),
    { immediate: true },
  )

  const endedWarning = computed(() => {
    const chosen = sessions.value.find((s) => s.id === chosenId())
    if (!chosen || chosen.status !== '已下播' || !seenRunning.has(chosen.id)) return ''
    return `场次「${chosen.title}」已下播，新订单仍将记入该场次；如需记入其他场次，请重新选择`
  })

  let timer: ReturnType<typeof setInterval> | undefined
  const refresh = () => reload()
  onMounted(() => {
    timer = setInterval(refresh, kRefreshMs)
    window.addEventListener('focus', refresh)
  })
  onBeforeUnmount(() => {
    clearInterval(timer)
    window.removeEventListener('focus', refresh)
  })

  return { endedWarning, refreshSessions: refresh }
}
