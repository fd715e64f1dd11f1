// The live playlist: "name,url" lines under "name,#..." group headers, kept in memory only.
import { defineStore } from 'pinia'
import { computed, shallowRef } from 'vue'
import { ask_confirm, load_text, test_urls } from '../../helpers'
import { dirname, invoke, open_dialog, spawn_program } from '../../native/bridge'

export interface PlaylistLine {
  name: string
  url: string
  // 0 not tested, 1 reachable, -1 not reachable
  online: number
  http: boolean
  group: boolean
  raw: string
  hash: string
}

// A group header with the lines below it up to the next header. Lines above the first header
// belong to no header: they come as one leading entry whose `raw` is null.
export interface PlaylistGroup {
  group: string
  raw: PlaylistLine | null
  items: PlaylistLine[]
}

export const NATIVE_PLAYER_KEY = 'native_player'

// Why a load or merge took nothing: the native side answers an empty text for an address it
// cannot read and keeps its reason to itself, so an unreadable source, an empty one and one
// without a playlist line look alike here.
export const NOTHING_READ = '没有读到直播源'

const HTTP_PREFIX = /^https?:\/\//i

export function split_line(text_line: string): PlaylistLine {
  const parts = text_line.split(',')
  const url = parts.length > 1 ? parts[1] : ''
  return {
    name: parts[0],
    url,
    online: 0,
    http: HTTP_PREFIX.test(url),
    group: url.startsWith('#'),
    raw: text_line,
    hash: '',
  }
}

// Splits at line feeds only (a carriage return stays in the line) and hashes the kept lines one
// at a time.
export async function parse_lines(text: string): Promise<PlaylistLine[]> {
  const lines = text
    .split('\n')
    .map(split_line)
    .filter((line) => line.url !== '')
  for (const line of lines) {
    line.hash = await invoke<string>('hash', { content: line.raw })
  }
  return lines
}

// Keeps the first of equal lines, in order. A header equal to an earlier one is dropped as a line,
// but the lines under it (up to the next header) still belong to the group it names: they join
// the end of that group. Lines above the first header stay first.
export function dedupe_lines(lines: PlaylistLine[]): PlaylistLine[] {
  const seen = new Set<string>()
  const headed = new Map<string, PlaylistLine[]>()
  let current: PlaylistLine[] = []
  const groups = [current]
  for (const line of lines) {
    if (seen.has(line.hash)) {
      if (line.group) current = headed.get(line.hash)!
      continue
    }
    seen.add(line.hash)
    if (line.group) {
      current = [line]
      headed.set(line.hash, current)
      groups.push(current)
    } else {
      current.push(line)
    }
  }
  return groups.flat()
}

export function to_text(lines: PlaylistLine[]): string {
  return lines.map((line) => `${line.name},${line.url}`).join('\n')
}

export function read_groups(lines: PlaylistLine[]): PlaylistGroup[] {
  const groups: PlaylistGroup[] = []
  for (const line of lines) {
    if (line.group) {
      groups.push({ group: line.name, raw: line, items: [] })
    } else {
      if (groups.length === 0) groups.push({ group: '', raw: null, items: [] })
      groups[groups.length - 1].items.push(line)
    }
  }
  return groups
}

export function write_groups(groups: PlaylistGroup[]): PlaylistLine[] {
  return groups.flatMap((entry) => (entry.raw ? [entry.raw, ...entry.items] : entry.items))
}

const removal_key = (line: PlaylistLine) => `${line.name}-${line.url}`

function log_failure(e: unknown) {
  // A cancelled confirmation rejects without a reason; that is no failure.
  if (e !== undefined) console.error(e)
}

async function start_player(url: string) {
  if (await invoke<boolean>('is_install', { application: 'mpv' })) {
    if (!(await spawn_program('mpv', [url]))) console.error(`cannot start mpv for ${url}`)
    return
  }
  let player = localStorage.getItem(NATIVE_PLAYER_KEY) ?? ''
  if (!player) {
    await ask_confirm('请配置mpv播放器')
    const chosen = await open_dialog({
      multiple: true,
      filters: [{ name: 'mpv', extensions: ['exe', ''] }],
    })
    player = (Array.isArray(chosen) ? chosen[0] : chosen) ?? ''
    localStorage.setItem(NATIVE_PLAYER_KEY, player)
  }
  if (!player) return
  const folder = await dirname(player)
  if (!(await spawn_program(player, [url], folder || undefined))) {
    console.error(`cannot start ${player} for ${url}`)
  }
}

// Gives each line the status `status` tells; a changed line becomes a new record, so views that
// follow `content` as a whole see the change.
function with_status(lines: PlaylistLine[], status: (line: PlaylistLine) => number) {
  return lines.map((line) => {
    const online = status(line)
    return online === line.online ? line : { ...line, online }
  })
}

export const use_playlist_store = defineStore('txt_playlist', () => {
  // Lists run to many thousand lines: the list is one shallow reference, replaced as a whole on
  // every change, and its lines are plain records that are never changed in place.
  const content = shallowRef<PlaylistLine[]>([])

  const content_text = computed(() => to_text(content.value))

  const group = computed<PlaylistGroup[]>({
    get: () => read_groups(content.value),
    set: (groups) => {
      content.value = write_groups(groups)
    },
  })

  // `load`, `push` and `update` each hash their lines first and then change the list. Run them
  // one after the other, in the order they were asked for: otherwise an older update finishing
  // late would bring back a text the user has already changed, or a merge finishing before an
  // edit lands would be wiped out by it.
  let queue: Promise<unknown> = Promise.resolve()

  function in_turn<T>(job: () => Promise<T>): Promise<T> {
    const run = queue.then(job)
    queue = run.catch(() => {})
    return run
  }

  // Gives NOTHING_READ when the source gave no line: the list then stays as it is. A blank
  // address empties the list.
  function load(src: string): Promise<string | null> {
    return in_turn(async () => {
      const lines = await parse_lines(await load_text(src))
      if (lines.length === 0 && src.trim()) return NOTHING_READ
      content.value = dedupe_lines(lines)
      return null
    })
  }

  function update(text: string) {
    return in_turn(async () => {
      content.value = dedupe_lines(await parse_lines(text))
    })
  }

  // Gives NOTHING_READ when the source gave no line.
  function push(src: string): Promise<string | null> {
    return in_turn(async () => {
      const added = await parse_lines(await load_text(src))
      if (added.length === 0) return NOTHING_READ
      content.value = dedupe_lines([...content.value, ...added])
      return null
    })
  }

  // A test's answer speaks only of the addresses it sent: lines that came into the list while it
  // ran keep their status. Sent lines outside the answer that are not HTTP stay as they were.
  async function check() {
    const sent = content.value
    const urls = new Set(sent.map((line) => line.url))
    const reachable = new Set(await test_urls(sent))
    content.value = with_status(content.value, (line) => {
      if (!urls.has(line.url)) return line.online
      if (reachable.has(line.url)) return 1
      return line.http ? -1 : line.online
    })
  }

  async function check_by(lines: PlaylistLine[]) {
    const urls = new Set(lines.map((line) => line.url))
    const reachable = new Set(await test_urls(lines))
    content.value = with_status(content.value, (line) =>
      !urls.has(line.url) ? line.online : reachable.has(line.url) ? 1 : -1,
    )
  }

  function remove_by(lines: PlaylistLine[]) {
    const keys = new Set(lines.map(removal_key))
    // Only lines whose key could have a length among the keys' need their key built.
    const lengths = new Set([...keys].map((key) => key.length))
    const removed = (line: PlaylistLine) =>
      lengths.has(line.name.length + 1 + line.url.length) && keys.has(removal_key(line))
    content.value = content.value.filter((line) => !removed(line))
  }

  // Removes exactly the given lines, whatever other lines share their name or address.
  function remove_lines(lines: PlaylistLine[]) {
    const hashes = new Set(lines.map((line) => line.hash))
    content.value = content.value.filter((line) => !hashes.has(line.hash))
  }

  // Starts the player without waiting for it; failures are only logged.
  function play(line: PlaylistLine): Promise<void> {
    if (!line.http) return Promise.resolve()
    return start_player(line.url).catch(log_failure)
  }

  async function cache() {
    await invoke('cache', { key: 'playlist', value: content_text.value })
  }

  function group_move(hashes: string[], from: string, to: string) {
    const groups = read_groups(content.value)
    const source = groups.find((entry) => entry.raw?.hash === from)
    const target = groups.find((entry) => entry.raw?.hash === to)
    // Without a destination the lines would have nowhere to go: move nothing then.
    if (!source || !target) return
    const chosen = new Set(hashes)
    const moved = source.items.filter((line) => chosen.has(line.hash))
    source.items = source.items.filter((line) => !chosen.has(line.hash))
    target.items.push(...moved)
    content.value = write_groups(groups)
  }

  function to_string() {
    return content_text.value
  }

  return {
    content,
    content_text,
    group,
    load,
    push,
    update,
    check,
    check_by,
    remove_by,
    remove_lines,
    play,
    cache,
    group_move,
    to_string,
  }
})
