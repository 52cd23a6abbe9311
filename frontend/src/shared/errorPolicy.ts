// The interface's one error policy. A failure the request client has already shown to the user
// (an ApiError with `shown`) has said everything it has to say: when no screen catches it, it
// ends here quietly instead of as an unhandled rejection in the console. Anything else, a
// fault in our own code or a failure nobody was told about, is reported.
import type { App } from 'vue'
import { ApiError } from '@/api/client'

/** True for a failure whose message the user has already seen. */
export function alreadyShown(error: unknown): boolean {
  return error instanceof ApiError && error.shown
}

/** Installs the policy for render and handler errors of `app` and for rejected promises. */
export function installErrorPolicy(app: App, target: Window = window) {
  app.config.errorHandler = (error, _instance, info) => {
    if (alreadyShown(error)) return
    console.error(`[${info}]`, error)
  }
  target.addEventListener('unhandledrejection', (event) => {
    if (alreadyShown(event.reason)) event.preventDefault()
  })
}
