// A fake command whose answer is held back until the test releases it, so the test can look at
// the page while the command runs.
export function held_answer<T>(answer: T) {
  let release!: () => void
  const released = new Promise<void>((resolve) => (release = resolve))
  const handler = async () => {
    await released
    return answer
  }
  return { handler, release }
}
