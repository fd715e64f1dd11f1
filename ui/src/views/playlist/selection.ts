import { watch, type Ref } from 'vue'
import { use_playlist_store } from './store'

// Keeps a table's selection to lines the list still holds: after a load or a removal a selected
// key whose lines are gone would otherwise linger unseen and count as a selection.
export function follow_content(selected: Ref<string[]>, field: 'url' | 'hash') {
  const store = use_playlist_store()
  watch(
    () => store.content,
    (lines) => {
      if (selected.value.length === 0) return
      const present = new Set(lines.map((line) => line[field]))
      const kept = selected.value.filter((key) => present.has(key))
      if (kept.length !== selected.value.length) selected.value = kept
    },
  )
}
