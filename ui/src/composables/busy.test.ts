import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { busy_flag, use_busy_cover } from './busy'

describe('busy_flag', () => {
  it('stays set until the last holder ends, also when one fails', async () => {
    const { loading, while_busy } = busy_flag()
    let release!: () => void
    const slow = while_busy(() => new Promise<void>((resolve) => (release = resolve)))
    const failing = while_busy(() => Promise.reject(new Error('no')))
    await expect(failing).rejects.toThrow('no')
    expect(loading.value).toBe(true)
    release()
    await slow
    expect(loading.value).toBe(false)
  })
})

describe('use_busy_cover', () => {
  afterEach(() => {
    document.body.innerHTML = ''
  })

  // A view with a button and the overlay, and a dialog's footer outside it.
  function view() {
    const busy = ref(false)
    const component = defineComponent(() => {
      const root = ref<HTMLElement | null>(null)
      use_busy_cover(root, () => busy.value)
      return () =>
        h('div', { ref: root }, [
          h('button', { class: 'inside' }),
          busy.value ? h('div', { class: 'busy-overlay' }) : null,
        ])
    })
    mount(component, { attachTo: document.body })
    const footer = document.createElement('div')
    footer.className = 'arco-modal-footer'
    footer.append(document.createElement('button'))
    document.body.append(footer)
    return { busy, button: document.querySelector<HTMLElement>('.inside')!, ok: footer.firstElementChild as HTMLElement }
  }

  it('takes the focus off a dialog button that started the action and does not give it back', async () => {
    const { busy, ok } = view()
    ok.focus()
    busy.value = true
    await flushPromises()
    expect(document.activeElement).toBe(document.body)
    busy.value = false
    await flushPromises()
    expect(document.activeElement).toBe(document.body)
  })

  it('leaves the overlay itself as it is and gives no focus back once it went elsewhere', async () => {
    const { busy, button, ok } = view()
    button.focus()
    busy.value = true
    await flushPromises()
    expect(button.hasAttribute('inert')).toBe(true)
    expect(document.querySelector('.busy-overlay')!.hasAttribute('inert')).toBe(false)
    ok.focus()
    busy.value = false
    await flushPromises()
    expect(button.hasAttribute('inert')).toBe(false)
    expect(document.activeElement).toBe(ok)
  })
})
