// A fake native side: records every message and answers from a table of handlers.
import { use_transport } from '../native/bridge'

export type FakeHandler = (args: any) => unknown

export function fake_bridge(handlers: Record<string, FakeHandler> = {}) {
  const calls: { kind: string; name: string; args: any }[] = []
  use_transport(async (message) => {
    calls.push(message)
    const handler = handlers[message.name]
    if (!handler) return JSON.stringify({ err: `command ${message.name} not found` })
    try {
      return JSON.stringify({ ok: await handler(message.args) ?? null })
    } catch (e) {
      return JSON.stringify({ err: String(e) })
    }
  })
  return calls
}
