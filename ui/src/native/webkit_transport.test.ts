// The bridge as it talks to the real window (no fake transport in this file).
import { describe, expect, it, vi } from 'vitest'
import { before_close, invoke, service } from './bridge'

const posted: any[] = []
;(window as any).webkit = {
  messageHandlers: {
    lumtra: {
      postMessage(message: unknown) {
        posted.push(message)
        return Promise.resolve('{"ok":true}')
      },
    },
  },
}

describe('messages to the window', () => {
  it("sends a command's arguments as their JSON text and a service's as they are", async () => {
    const items = [{ key: 'a', name: '甲', ext: { n: 1 } }]
    expect(await invoke('vods_connectivity', { items })).toBe(true)
    expect(await service('store_set', { path: '.settings.dat', key: 'k', value: 'v' })).toBe(true)
    expect(posted).toEqual([
      { kind: 'command', name: 'vods_connectivity', args: JSON.stringify({ items }) },
      { kind: 'service', name: 'store_set', args: { path: '.settings.dat', key: 'k', value: 'v' } },
    ])
  })

  it('runs every closing task when the window closes, past one that throws', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const ran: string[] = []
    before_close(() => ran.push('first'))
    before_close(() => {
      throw new Error('boom')
    })
    before_close(() => ran.push('last'))
    ;(window as any).__lumtra_before_close()
    expect(ran).toEqual(['first', 'last'])
    expect(error).toHaveBeenCalledTimes(1)
  })
})
