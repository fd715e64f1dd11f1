// The busy state of a view and what it covers.
import { ref, watch, type Ref } from 'vue'

// A busy flag that each action covering the view holds while it runs: it clears only when the
// last of them ends, however they overlap.
export function busy_flag() {
  const loading = ref(false)
  let holders = 0

  async function while_busy<T>(action: () => Promise<T>): Promise<T> {
    holders++
    loading.value = true
    try {
      return await action()
    } finally {
      if (--holders === 0) loading.value = false
    }
  }

  return { loading, while_busy }
}

// While `covered` holds, what the busy overlay covers takes no keys either: every child of the
// view but the overlay is inert, and the control that had the focus loses it (an Enter on a
// focused button would start its action again). The focus comes back when the overlay goes. A
// dialog button that started the action loses the focus too: the dialog is still closing.
export function use_busy_cover(view: Ref<HTMLElement | null>, covered: () => boolean) {
  let had_focus: HTMLElement | null = null

  // After the render, so the overlay to leave out is already there.
  watch(
    covered,
    (now) => {
      const root = view.value
      if (!root) return
      for (const child of root.children) {
        if (!child.classList.contains('busy-overlay')) child.toggleAttribute('inert', now)
      }
      if (now) {
        const active = document.activeElement
        if (!(active instanceof HTMLElement)) return
        if (root.contains(active)) {
          had_focus = active
          active.blur()
        } else if (active.closest('.arco-modal-footer')) {
          active.blur()
        }
        return
      }
      const element = had_focus
      had_focus = null
      // Unless the focus went elsewhere meanwhile (a dialog).
      const idle = !document.activeElement || document.activeElement === document.body
      if (element?.isConnected && idle) element.focus({ preventScroll: true })
    },
    { flush: 'post' },
  )
}
