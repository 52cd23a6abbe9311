// The returning buyer: as soon as the phone or the nickname is known, ask which customer the
// order would be booked to and what that buyer's history looks like.
import { onBeforeUnmount, ref, watch } from 'vue'
import { lookupCustomer, type CustomerLookup } from '@/api/customers'
import type { BuyerFields } from './useBuyerPaste'

export type ReturningBuyer = Extract<CustomerLookup, { found: true }>

// Typing a phone digit by digit asks once, when the typing pauses.
const kPauseMs = 250

export function useBuyerLookup(form: BuyerFields) {
  const buyer = ref<ReturningBuyer | null>(null)
  let timer: ReturnType<typeof setTimeout> | undefined
  // Answers can overtake each other; only the one for the latest question counts.
  let asked = 0
  let latest: Promise<void> = Promise.resolve()

  const fields = () => [form.phone.trim(), form.buyer_nickname.trim()] as const

  function ask(phone: string, nickname: string): Promise<void> {
    timer = undefined
    const question = ++asked
    latest = (async () => {
      if (!phone && !nickname) {
        buyer.value = null
        return
      }
      try {
        const answer = await lookupCustomer({ phone, nickname })
        if (question === asked) buyer.value = answer.found ? answer : null
      } catch {
        // No card is shown when the question fails; the order is still booked by the server.
        if (question === asked) buyer.value = null
      }
    })()
    return latest
  }

  watch(fields, ([phone, nickname]) => {
    clearTimeout(timer)
    // Emptied fields (a new order) drop the card at once.
    if (!phone && !nickname) ask(phone, nickname)
    else timer = setTimeout(() => ask(phone, nickname), kPauseMs)
  })
  onBeforeUnmount(() => clearTimeout(timer))

  /** The returning buyer of the fields as they are now, asked at once if typing still pauses. */
  async function current(): Promise<ReturningBuyer | null> {
    if (timer !== undefined) {
      clearTimeout(timer)
      await ask(...fields())
    } else {
      await latest
    }
    return buyer.value
  }

  /** Puts the stored address into the form; false when there is none to use. */
  function takeStoredAddress(): boolean {
    if (!buyer.value?.address) return false
    form.address = buyer.value.address
    return true
  }

  return { buyer, current, takeStoredAddress }
}
