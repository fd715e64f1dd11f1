import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { Message } from '@arco-design/web-vue'
import CopyText from './copy-text.vue'
import { fake_bridge } from '../test/fake_bridge'

afterEach(() => vi.restoreAllMocks())

describe('copy-text', () => {
  it('shows the text with its tooltip and copies it on a double-click', async () => {
    const toast = vi.spyOn(Message, 'success').mockImplementation(() => ({ close() {} }))
    const calls = fake_bridge({ clipboard_write: () => null })
    const wrapper = mount(CopyText, { props: { text: 'http://127.0.0.1/a' } })
    expect(wrapper.text()).toBe('http://127.0.0.1/a')
    expect(wrapper.attributes('title')).toBe('双击复制: http://127.0.0.1/a')
    await wrapper.trigger('dblclick')
    await flushPromises()
    expect(calls).toEqual([
      { kind: 'service', name: 'clipboard_write', args: { text: 'http://127.0.0.1/a' } },
    ])
    expect(toast).toHaveBeenCalledWith('复制完成!')
  })

  it('ignores a double-click on an empty text', async () => {
    const toast = vi.spyOn(Message, 'success').mockImplementation(() => ({ close() {} }))
    const calls = fake_bridge({ clipboard_write: () => null })
    await mount(CopyText, { props: { text: '' } }).trigger('dblclick')
    await flushPromises()
    expect(calls).toEqual([])
    expect(toast).not.toHaveBeenCalled()
  })

  it('shows no toast when the clipboard write fails', async () => {
    const toast = vi.spyOn(Message, 'success').mockImplementation(() => ({ close() {} }))
    fake_bridge({ clipboard_write: () => Promise.reject('no clipboard') })
    await mount(CopyText, { props: { text: 'x' } }).trigger('dblclick')
    await flushPromises()
    expect(toast).not.toHaveBeenCalled()
  })
})
