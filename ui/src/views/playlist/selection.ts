import { watch, type Ref } from 'vue'
import { Message } from '@arco-design/web-vue'
import { confirmed } from './confirm'
import { use_playlist_store, type PlaylistLine } from './store'

// Keeps a table's selection (line hashes) to lines the list still holds: after a load or a
// removal a selected key whose line is gone would otherwise linger unseen and count as a selection.
export function follow_content(selected: Ref<string[]>) {
  const store = use_playlist_store()
  watch(
    () => store.content,
    (lines) => {
      if (selected.value.length === 0) return
      const present = new Set(lines.map((line) => line.hash))
      const kept = selected.value.filter((key) => present.has(key))
      if (kept.length !== selected.value.length) selected.value = kept
    },
  )
}

// "删除选中" of a table: once confirmed, hands the selected lines to `remove`.
export async function remove_selected(
  selected: Ref<string[]>,
  remove: (lines: PlaylistLine[]) => void,
) {
  if (!(await confirmed('确定要删除选中项吗'))) return
  if (selected.value.length === 0) return
  const chosen = new Set(selected.value)
  const store = use_playlist_store()
  remove(store.content.filter((line) => chosen.has(line.hash)))
  selected.value = []
  Message.success('删除完成')
}
