// What the paste box does: a line as the buyer sent it is split into nickname, phone and
// address, which fill their fields; what fits nowhere is kept to be shown under the box.
import { ref } from 'vue'
import { splitBuyerLine } from './buyerLine'

/** The longest text each buyer field takes (the inputs' maxlength). */
export const kBuyerMaxLength = { nickname: 40, phone: 20, address: 200 }

export interface BuyerFields {
  buyer_nickname: string
  phone: string
  address: string
}

export function useBuyerPaste(form: BuyerFields) {
  const unplaced = ref<string[]>([])
  // The text last split, so that leaving the box after Enter does not overwrite corrections.
  let applied = ''

  /** Splits the text into the fields it names; false when there was nothing new. */
  function applyPaste(text: string): boolean {
    if (!text.trim() || text === applied) return false
    applied = text
    const parts = splitBuyerLine(text)
    if (parts.nickname) form.buyer_nickname = parts.nickname.slice(0, kBuyerMaxLength.nickname)
    if (parts.phone) form.phone = parts.phone.slice(0, kBuyerMaxLength.phone)
    if (parts.address) form.address = parts.address.slice(0, kBuyerMaxLength.address)
    unplaced.value = parts.unplaced
    return true
  }

  function clearPaste() {
    unplaced.value = []
    applied = ''
  }

  return { unplaced, applyPaste, clearPaste }
}
