import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { ask_confirm } from './helpers'

async function dialog_buttons() {
  for (let i = 0; i < 20 && !document.querySelector('.arco-modal-footer'); i++) await nextTick()
  return [...document.querySelectorAll<HTMLButtonElement>('.arco-modal-footer button')]
}

afterEach(() => {
  document.body.innerHTML = ''
})

describe('ask_confirm', () => {
  it('shows the text with 确定 and 取消 and resolves on 确定', async () => {
    const answer = ask_confirm('确定要删除这些直播源吗')
    const buttons = await dialog_buttons()
    expect(document.querySelector('.arco-modal-body')?.textContent).toContain('确定要删除这些直播源吗')
    expect(buttons.map((button) => button.textContent?.trim())).toEqual(['取消', '确定'])
    buttons[1].click()
    await expect(answer).resolves.toBeUndefined()
  })

  it('rejects on 取消', async () => {
    const answer = ask_confirm('x')
    ;(await dialog_buttons())[0].click()
    await expect(answer).rejects.toBeUndefined()
  })
})
