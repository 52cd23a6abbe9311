// Splitting work across tasks of the main thread.

/** Resolves in a later task: what runs after it does not lengthen the running task, such as
 *  the one that has just read a large answer. */
export function nextTask(): Promise<void> {
  return new Promise((done) => setTimeout(done))
}
