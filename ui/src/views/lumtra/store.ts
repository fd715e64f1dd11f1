// The configuration the "Lumtra" view works on: loading, merging, checking, pruning and
// publishing it, and keeping it in the settings store between runs.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { before_close, invoke } from '../../native/bridge'
import { settings } from '../../native/settings'
import { check_records, type ConnectionStatus, type ConnectivityCommand } from '../../helpers'
import { busy_flag } from '../../composables/busy'

// The address box's address at every start.
export const DEFAULT_SOURCE_URL =
  'https://raw.githubusercontent.com/lumtra-feeder/sources/main/lumtra.json'

// Merged when the merge text is empty.
export const DEFAULT_MERGIN_URL =
  'https://raw.githubusercontent.com/lumtra-feeder/sources/main/mergin.json'

// Why an address of the merge text is left out.
export const NOT_HTTPS = '只合并 https:// 地址'

export const SOURCE_KEY = 'LUMTRA_SOURCE'
export const MERGIN_SOURCE_KEY = 'LUMTRA_MERGIN_SOURCE'

// 1 reachable, -1 not; absent while never checked.
export type Status = 1 | -1

export interface Site {
  key: string
  name: string
  type: number
  api: string
  searchable: number
  quickSearch: number
  filterable?: number | null
  playerUrl?: string | null
  ext?: unknown
  jar?: string | null
  playerType?: number | null
  categories?: string[] | null
  click?: string | null
  hide?: number | null
  features?: string
  status?: Status
}

export interface Channel {
  name: string
  urls: string[]
}

export interface LiveSource {
  name?: string | null
  group?: string | null
  channels?: Channel[] | null
  epg?: string | null
  type?: number | null
  url?: string | null
  status?: Status
}

export interface Parser {
  name: string
  type: number
  url: string
  ext?: unknown
  status?: Status
}

export interface Rule {
  hosts?: string[] | null
  name?: string | null
  regex?: string[] | null
  host?: string | null
  rule?: string[] | null
}

export interface IjkGroup {
  group: string
  options: { category: number; name: string; value: string }[]
}

export interface Configuration {
  sites: Site[]
  lives: LiveSource[]
  parses?: Parser[] | null
  flags?: string[] | null
  ijk?: IjkGroup[] | null
  rules?: Rule[] | null
  ads?: string[] | null
  wallpaper?: string | null
  spider?: string | null
  warningText?: string | null
}

export function site_features(site: Site): string {
  const labels: string[] = []
  if ((site.searchable ?? 0) !== 0) labels.push('点播搜索')
  if ((site.quickSearch ?? 0) !== 0) labels.push('快速搜索')
  if (site.filterable != null && site.filterable !== 0) labels.push('列表筛选')
  return labels.join(', ')
}

// Identities used to remove entries and to drop duplicates when merging.
const site_removal_id = (site: Site) => `${site.name}-${site.key}`
const parser_removal_id = (parser: Parser) => `${parser.name}-${parser.url}`

function ext_text(ext: unknown): string {
  if (ext == null) return ''
  if (typeof ext === 'string') return ext
  // Objects and arrays by their content, so that two sites sharing one api with different
  // parameters stay two sites.
  return JSON.stringify(ext)
}

const site_merge_id = (site: Site) => site.api + ext_text(site.ext)
const live_merge_id = (live: LiveSource) =>
  (live.url ?? '') + (live.channels ?? []).map((channel) => channel.urls.join(',')).join(',')
const parser_merge_id = (parser: Parser) => parser.url
const rule_merge_id = (rule: Rule) =>
  (rule.host ?? '') +
  (rule.hosts ?? []).join(',') +
  (rule.regex ?? []).join(',') +
  (rule.rule ?? []).join(',')

function unique_by<T>(list: T[], id: (item: T) => string): T[] {
  const seen = new Set<string>()
  return list.filter((item) => {
    const key = id(item)
    if (seen.has(key)) return false
    seen.add(key)
    return true
  })
}

const unique_texts = (list: string[]) => unique_by(list, (text) => text)

// A snapshot without reactive wrappers, safe to send to the native side.
const plain = <T>(value: T): T => JSON.parse(JSON.stringify(value))

// Sites without their own engine use the configuration's spider; without one they have none.
function fill_jar(sites: Site[], spider: string | null | undefined) {
  for (const site of sites) {
    if (site.jar) continue
    if (spider != null) site.jar = spider
    else delete site.jar
  }
}

// A copy whose object members without a value are left out; the contents of `ext` are kept as
// they are.
function without_empty(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(without_empty)
  if (value === null || typeof value !== 'object') return value
  const copy: Record<string, unknown> = {}
  for (const [key, member] of Object.entries(value)) {
    if (member == null) continue
    copy[key] = key === 'ext' ? member : without_empty(member)
  }
  return copy
}

// The JSON text of each list, entry or object member of a configuration, by identity. Once a
// configuration is the store's, a list is replaced by a new one whenever it or one of its entries
// changes, and a changed entry by a new object, so a text found here is still the text of its
// value.
const member_texts = new WeakMap<object, string>()

function cached_json(value: object, make: () => string): string {
  let text = member_texts.get(value)
  if (text === undefined) {
    text = make()
    member_texts.set(value, text)
  }
  return text
}

// What JSON.stringify writes for a value inside a list.
function item_json(item: unknown): string {
  if (item !== null && typeof item === 'object') return cached_json(item, () => JSON.stringify(item))
  return JSON.stringify(item) ?? 'null'
}

// A list's text from the texts of its entries: after one entry is removed or changed, only that
// one is written anew.
function list_json(list: unknown[]): string {
  return cached_json(list, () => '[' + list.map(item_json).join(',') + ']')
}

// The compact JSON text of a configuration, the same text as JSON.stringify gives, without
// writing out again the members that have not changed (the sites while typing a notice).
function compact_json(config: Configuration): string {
  // Joined with + rather than join(): the engine then copies the long texts only once, when the
  // result is sent.
  let members = ''
  for (const [key, value] of Object.entries(config)) {
    if (value === undefined) continue
    const text = Array.isArray(value) ? list_json(value) : item_json(value)
    members += (members ? ',' : '') + JSON.stringify(key) + ':' + text
  }
  return '{' + members + '}'
}

function is_configuration(value: unknown): value is Configuration {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false
  const record = value as Record<string, unknown>
  return Array.isArray(record.sites) && Array.isArray(record.lives)
}

// A configuration read from an address (none for an empty address), or why none could be read:
// the native side's own text.
type Reading = { config: Configuration | null } | { failure: string }

// An address of the merge text that added nothing, and why.
export interface NotMerged {
  address: string
  reason: string
}

const status_of = (entry: { connectable: boolean }): Status => (entry.connectable ? 1 : -1)

// A whole-list check's answers put into the list as it is now: the echo of each entry sent takes
// that entry's place, so an entry removed while the check ran stays removed and one that came
// meanwhile stays as it is. The i-th answer belongs to the i-th entry sent.
function with_echoes<T extends object>(
  current: T[],
  sent: T[],
  answers: ConnectionStatus<T>[],
): (T & { status?: Status })[] {
  const echoes = new Map<T, T & { status: Status }>()
  sent.forEach((entry, i) => {
    echoes.set(entry, { ...answers[i].extra, status: status_of(answers[i]) })
  })
  return current.map((entry) => echoes.get(entry) ?? entry)
}

export const use_lumtra_store = defineStore('lumtra', () => {
  // Large configurations stay plain data: the view sees a change only when `source` (and each
  // changed list in it) is replaced, which keeps both rendering and persisting cheap.
  const source = shallowRef<Configuration | null>(null)
  const merginSource = ref('')

  // Held by the actions that cover the view (load, merge, checks): the overlay stays until the
  // last of them ends, whatever saves end meanwhile.
  const { loading, while_busy } = busy_flag()

  const source_text = computed(() =>
    source.value ? JSON.stringify(source.value, null, 1) : null,
  )

  async function read_configuration(uri: string): Promise<Reading> {
    const trimmed = uri.trim()
    if (!trimmed) return { config: null }
    let answer: unknown
    try {
      answer = await invoke('parse_lumtra', { uri: trimmed })
    } catch (e) {
      console.error(e)
      return { failure: String(e) }
    }
    if (!is_configuration(answer)) return { failure: '不是有效的 lumtra 配置' }
    for (const site of answer.sites) site.features = site_features(site)
    return { config: answer }
  }

  // Puts the changed members into a new configuration object, so that the view updates.
  function replace(changes: Partial<Configuration>) {
    if (source.value) source.value = { ...source.value, ...changes }
  }

  // The persist an edit asked for, waiting for the edit's frame to be painted; null once sent.
  let after_frame: Promise<void> | null = null

  // Sets and saves the configuration. The busy state is left to the action that set it.
  async function persist() {
    after_frame = null
    if (source.value) await settings.set(SOURCE_KEY, compact_json(source.value))
    await settings.save()
  }

  // For edits made with a click or a key stroke: the edit paints first, then the configuration is
  // set and saved, in the task after the frame. Edits within one frame are persisted once, with
  // the newest configuration. Resolves once that persist is done.
  function persist_after_frame(): Promise<void> {
    if (after_frame) return after_frame
    const painted = new Promise<void>((resolve) =>
      requestAnimationFrame(() => setTimeout(resolve)),
    )
    const mine: Promise<void> = painted.then(() => {
      // Sent already, by a persist asked for meanwhile or by the window's close.
      if (after_frame !== mine) return
      return persist()
    })
    after_frame = mine
    return mine
  }

  // The window saves its stores as it exits: it only needs the newest configuration set.
  before_close(() => {
    if (!after_frame || !source.value) return
    after_frame = null
    settings.set(SOURCE_KEY, compact_json(source.value))
  })

  async function init() {
    const mergin_text = await settings.get(MERGIN_SOURCE_KEY)
    if (typeof mergin_text === 'string' && mergin_text) merginSource.value = mergin_text
    const stored = await settings.get(SOURCE_KEY)
    if (typeof stored === 'string' && stored) {
      try {
        const parsed: unknown = JSON.parse(stored)
        if (is_configuration(parsed)) source.value = parsed
      } catch {
        // an unreadable stored configuration is ignored
      }
    }
  }

  // Gives why nothing could be read, or null. A failed read keeps the configuration shown and
  // stored; an empty address clears the view.
  function load(uri: string): Promise<string | null> {
    return while_busy(async () => {
      const read = await read_configuration(uri)
      if ('failure' in read) return read.failure
      // An edit still waiting for its frame is saved first: an empty address empties the view but
      // leaves the stored configuration, which must hold that edit.
      if (after_frame) await after_frame
      source.value = read.config
      await persist()
      return null
    })
  }

  function merged(current: Configuration, other: Configuration): Configuration {
    fill_jar(other.sites, other.spider)
    const result = { ...current }
    result.sites = unique_by([...current.sites, ...other.sites], site_merge_id)
    result.lives = unique_by([...current.lives, ...other.lives], live_merge_id)
    result.parses = unique_by([...(current.parses ?? []), ...(other.parses ?? [])], parser_merge_id)
    if (other.flags) {
      result.flags = current.flags ? unique_texts([...current.flags, ...other.flags]) : other.flags
    }
    if (other.ads) {
      result.ads = current.ads ? unique_texts([...current.ads, ...other.ads]) : other.ads
    }
    if (other.rules) {
      result.rules = current.rules
        ? unique_by([...current.rules, ...other.rules], rule_merge_id)
        : other.rules
    }
    return result
  }

  // Gives why nothing could be read, or null.
  function push(uri: string): Promise<string | null> {
    return while_busy(async () => {
      const read = await read_configuration(uri)
      const other = 'failure' in read ? null : read.config
      if (!source.value) {
        source.value = other
      } else {
        if (other) source.value = merged(source.value, other)
        await persist()
      }
      return 'failure' in read ? read.failure : null
    })
  }

  // Merges each https:// address of the merge text in turn; gives the addresses that added
  // nothing: the others, and those that could not be read.
  async function mergin(): Promise<NotMerged[]> {
    const text = (merginSource.value || DEFAULT_MERGIN_URL).trim()
    if (!text) return []
    const pieces = text
      .split(/[,;，；\n]/)
      .map((piece) => piece.trim())
      .filter((piece) => piece)
    const not_merged: NotMerged[] = []
    for (const address of pieces) {
      if (!address.includes('https://')) {
        not_merged.push({ address, reason: NOT_HTTPS })
        continue
      }
      try {
        const failure = await push(address)
        if (failure !== null) not_merged.push({ address, reason: failure })
      } catch (e) {
        console.error(e)
      }
    }
    return not_merged
  }

  async function check() {
    const config = source.value
    if (!config) return
    await while_busy(async () => {
      const sent = config.sites
      const answers = await check_records(sent, 'vods_connectivity')
      if (answers.length !== sent.length) return
      replace({ sites: with_echoes(source.value?.sites ?? [], sent, answers) })
      await persist()
    })
  }

  async function check_by(sites: Site[]) {
    if (!source.value) return
    await while_busy(async () => {
      const answers = await check_records(sites, 'vods_connectivity')
      const statuses = new Map<string, Status>()
      for (const entry of answers) statuses.set(entry.extra.key, status_of(entry))
      const current = source.value?.sites ?? []
      const with_status = (site: Site) => {
        const status = statuses.get(site.key)
        return status === undefined ? site : { ...site, status }
      }
      replace({ sites: current.map(with_status) })
      await persist()
    })
  }

  // A whole-list check puts the checked echo in place of each entry sent; a row check only sets
  // the status of the given entries.
  async function check_list<T extends { status?: Status }>(
    get: (config: Configuration) => T[],
    put: (list: T[]) => Partial<Configuration>,
    command: ConnectivityCommand,
    given?: T[],
  ) {
    const config = source.value
    if (!config) return
    await while_busy(async () => {
      if (!given) {
        const sent = get(config)
        const answers = await check_records(sent, command)
        if (answers.length !== sent.length) return
        replace(put(with_echoes(source.value ? get(source.value) : [], sent, answers)))
      } else {
        const answers = await check_records(given, command)
        const list = source.value ? get(source.value) : []
        const statuses = new Map<T, Status>()
        given.forEach((entry, i) => {
          if (i < answers.length) statuses.set(entry, status_of(answers[i]))
        })
        const with_status = (entry: T) => {
          const status = statuses.get(entry)
          return status === undefined ? entry : { ...entry, status }
        }
        replace(put(list.map(with_status)))
      }
      await persist()
    })
  }

  function check_live(lives?: LiveSource[]) {
    return check_list(
      (config) => config.lives,
      (lives) => ({ lives }),
      'live_connectivity',
      lives,
    )
  }

  function check_parses(parses?: Parser[]) {
    return check_list(
      (config) => config.parses ?? [],
      (parses) => ({ parses }),
      'parses_connectivity',
      parses,
    )
  }

  async function remove_by(sites: Site[]) {
    if (!source.value) return
    const gone = new Set(sites.map(site_removal_id))
    replace({ sites: source.value.sites.filter((site) => !gone.has(site_removal_id(site))) })
    await persist_after_frame()
  }

  const without_position = <T>(list: T[], position: number) =>
    list.filter((_, i) => i !== position)

  async function remove_live(position: number) {
    if (!source.value) return
    replace({ lives: without_position(source.value.lives, position) })
    await persist_after_frame()
  }

  async function remove_parses(which: number | Parser[]) {
    if (!source.value) return
    const parses = source.value.parses
    if (typeof which === 'number') {
      if (parses) replace({ parses: without_position(parses, which) })
    } else if (parses) {
      const gone = new Set(which.map(parser_removal_id))
      replace({ parses: parses.filter((parser) => !gone.has(parser_removal_id(parser))) })
    }
    await persist_after_frame()
  }

  async function remove_ads(position: number) {
    if (!source.value?.ads) return
    replace({ ads: without_position(source.value.ads, position) })
    await persist_after_frame()
  }

  async function add_live(live: { name: string; url: string }) {
    if (!source.value) return
    if (!source.value.lives.some((entry) => entry.url === live.url)) {
      replace({ lives: [...source.value.lives, { name: live.name, url: live.url }] })
    }
    await persist()
  }

  async function update_wallpaper(text: string) {
    if (!source.value) return
    replace({ wallpaper: text })
    await persist()
  }

  // `typing`: one key stroke in the notice box (see persist_after_frame).
  async function update_warningText(text: string, typing = false) {
    if (!source.value) return
    replace({ warningText: text })
    if (typing) persist_after_frame()
    else await persist()
  }

  async function update_merginSource(text: string) {
    merginSource.value = text
    await settings.set(MERGIN_SOURCE_KEY, text)
  }

  async function cache() {
    if (!source.value) return
    const copy = without_empty(plain(source.value)) as Configuration
    fill_jar(copy.sites, copy.spider)
    await invoke('cache', { key: 'lumtra', value: JSON.stringify(copy, null, 1) })
  }

  return {
    source,
    loading,
    merginSource,
    source_text,
    init,
    load,
    push,
    mergin,
    check,
    check_by,
    check_live,
    check_parses,
    remove_by,
    remove_live,
    remove_parses,
    remove_ads,
    add_live,
    update_wallpaper,
    update_warningText,
    update_merginSource,
    cache,
  }
})
