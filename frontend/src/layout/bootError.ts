import type { InjectionKey } from 'vue'

/** The boot error text ("" when the API was found), provided by main.ts. */
export const bootErrorKey: InjectionKey<string> = Symbol('bootError')
