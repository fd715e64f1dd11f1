import { expect } from 'vitest'
import { flushPromises } from '@vue/test-utils'

// With the busy overlay up in `view`, everything else in it is inert and `button` has lost the
// focus; once `release` ends the covering action, nothing is inert and the focus is back.
export async function expect_keys_covered(view: Element, button: HTMLElement, release: () => void) {
  const covered = [...view.children].filter((child) => !child.classList.contains('busy-overlay'))
  expect(view.querySelector('.busy-overlay')).not.toBeNull()
  expect(covered.map((child) => child.hasAttribute('inert'))).toEqual(covered.map(() => true))
  expect(document.activeElement).not.toBe(button)
  release()
  await flushPromises()
  expect(covered.some((child) => child.hasAttribute('inert'))).toBe(false)
  expect(document.activeElement).toBe(button)
}
