// Access from the shop's other PCs: the listener's setting, the addresses a station types and
// the certificate's fingerprint it checks. Administrators only.
import { http } from './client'

export interface LanState {
  enabled: boolean
  port: number
  /** The machine's network addresses; a station opens https://ADDRESS:PORT. */
  addresses: string[]
  /** SHA-256 of the certificate, upper-case hex pairs joined by ":"; "" before the first enable. */
  fingerprint: string
  /** Whether the listener runs now (it may not, when the port was taken at start-up). */
  listening: boolean
}

export function getLan() {
  return http.get<LanState>('/lan')
}

export function putLan(enabled: boolean, port: number) {
  return http.put<{ message: string }>('/lan', { enabled, port })
}
