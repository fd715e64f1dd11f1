import { watch, type Ref } from 'vue'
import { Message } from '@arco-design/web-vue'
import { confirmed } from './confirm'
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

// "删除选中" of a table: once confirmed, removes every line whose `field` is selected.
export async function remove_selected(selected: Ref<string[]>, field: 'url' | 'hash') {
  if (!(await confirmed('确定要删除选中项吗'))) return
  if (selected.value.length === 0) return
  const chosen = new Set(selected.value)
  const store = use_playlist_store()
  store.remove_by(store.content.filter((line) => chosen.has(line[field])))
  selected.value = []
  Message.success('删除完成')
}
