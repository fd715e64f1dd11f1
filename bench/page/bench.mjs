// The page at scale in the real window: generated fixtures on a loopback server, the program
// driven through WebKitWebDriver, each figure timed inside the page from the user's action until
// the frame that shows its result. Run by run.sh: node bench.mjs PROGRAM INVOKE_TOOL
import { execFile, spawnSync } from 'node:child_process'
import { promisify } from 'node:util'
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { Driver, sleep } from '../../tests/e2e/webdriver.mjs'

const [program, invoke_tool] = process.argv.slice(2).map((file) => path.resolve(file))
// Longest wait for one figure; a figure that takes longer is printed as "> LIMIT s".
const LIMIT_MS = Number(process.env.BENCH_LIMIT_S ?? 120) * 1000
const work = mkdtempSync(path.join(os.tmpdir(), 'lumtra-bench-'))
// The program appends here how long each settings-store save held its main thread.
const save_times = path.join(work, 'save-times')

// --- fixtures ------------------------------------------------------------------------------

function playlist_text(base, groups, per_group) {
  const lines = []
  for (let g = 0; g < groups; g++) {
    lines.push(`分组${g},#genre#`)
    // Every third stream is gone, so a test finds both outcomes.
    for (let c = 0; c < per_group; c++) lines.push(`频道${g}-${c},${base}/live/${g}/${c}${c % 3 ? '' : '/gone'}.mp4`)
  }
  return lines.join('\n')
}

function site(base, n) {
  return {
    key: `site${n}`,
    name: `站点${n}`,
    type: 3,
    api: `${base}/api/vod/${n}${n % 4 ? '' : '/gone'}`,
    searchable: 1,
    quickSearch: n % 2,
    filterable: 1,
    ext: n % 5 ? undefined : `${base}/ext/${n}.json`,
  }
}

function configuration(base, sites, lives) {
  return {
    spider: `${base}/engine/spider.jar`,
    wallpaper: `${base}/wallpaper.jpg`,
    sites: Array.from({ length: sites }, (_, n) => site(base, n)),
    lives: Array.from({ length: lives }, (_, n) => ({
      name: `直播${n}`,
      type: 0,
      url: `${base}/tv/${n}.txt`,
      epg: `${base}/epg/{name}`,
    })),
    parses: [{ name: '解析', type: 0, url: `${base}/parse?url=` }],
    flags: ['qq', 'iqiyi'],
    warningText: '提示',
  }
}

// Answers every fixture path; paths with "/gone" answer 404, "/hang" never answers.
async function fixture_server() {
  const texts = new Map()
  const hanging = []
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1')
    if (url.pathname === '/hang') return hanging.push(response)
    if (texts.has(url.pathname)) return response.writeHead(200).end(texts.get(url.pathname))
    if (url.pathname.includes('/gone')) return response.writeHead(404).end('gone')
    response.writeHead(200, { 'content-type': 'application/json' }).end('{"class":[],"list":[]}')
  })
  server.keepAliveTimeout = 1000
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const base = `http://127.0.0.1:${server.address().port}`
  const release = () => hanging.splice(0).forEach((response) => response.writeHead(200).end(''))
  return { server, base, texts, release }
}

// --- the window ------------------------------------------------------------------------------

async function open_window() {
  const data_home = mkdtempSync(path.join(work, 'data-'))
  const driver = await Driver.start({ ...process.env, XDG_DATA_HOME: data_home, LUMTRA_SAVE_TIMES: save_times })
  const session = await driver.session(program)
  await session.request('POST', '/timeouts', { script: LIMIT_MS + 60000 })
  for (let i = 0; ; i++) {
    if (await session.run("return document.readyState === 'complete' && !!document.querySelector('.nav-entry')")) break
    if (i === 400) throw new Error('the page did not load')
    await sleep(50)
  }
  return { driver, session, pid: driver.program_pid(program) }
}

async function close_window({ driver, session }) {
  await session.close_window().catch(() => {})
  await session.end().catch(() => {})
  await driver.stop()
}

// Runs `action` in the page, then checks `done` at every frame; answers the milliseconds from
// the action to the frame after `done` held, or null after the limit. Both are function bodies
// that see `args`; `done` also sees `state`, an object kept between its calls.
const PAGE_MEASURE = `
  const [action, done, args, limit] = arguments
  const finish = arguments[arguments.length - 1]
  const act = new Function('args', action)
  const holds = new Function('args', 'state', done)
  const state = {}
  const start = performance.now()
  Promise.resolve(act(args)).catch((e) => console.error(e))
  const poll = () => {
    let ok = false
    try { ok = holds(args, state) } catch {}
    if (ok) return requestAnimationFrame(() => finish(performance.now() - start))
    if (performance.now() - start > limit) return finish(null)
    requestAnimationFrame(poll)
  }
  requestAnimationFrame(poll)`

function measure(session, action, done, args = []) {
  return session.run_async(PAGE_MEASURE, [action, done, args, LIMIT_MS])
}

async function wait_for(session, done, args = []) {
  return measure(session, '', done, args)
}

const IDLE = (view) => `return !document.querySelector('${view} .busy-overlay')`
// The view's busy overlay came and went again.
const BUSY_AND_BACK = (view) => `
  if (document.querySelector('${view} .busy-overlay')) state.busy = true
  return state.busy && !document.querySelector('${view} .busy-overlay')`

// Sets an input's text as typing would.
const SET_INPUT = `
  const args = arguments
  const input = document.querySelector(args[0])
  input.value = args[1]
  input.dispatchEvent(new Event('input', { bubbles: true }))`

const CLICK = (css) => `document.querySelector(${JSON.stringify(css)}).click()`

const CLICK_TAB = (tabs, title) => `
  const tab = [...document.querySelectorAll('${tabs} .arco-tabs-tab')]
    .find((t) => t.textContent.trim().startsWith(${JSON.stringify(title)}))
  tab.click()`

// One hash command after another, each awaited, like the playlist's line parsing.
async function hash_round_trips(session, count) {
  const ms = await session.run_async(`
    const [count, finish] = arguments
    const handler = window.webkit.messageHandlers.lumtra;
    (async () => {
      const start = performance.now()
      for (let i = 0; i < count; i++) {
        await handler.postMessage({ kind: 'command', name: 'hash', args: { content: 'line ' + i } })
      }
      finish(performance.now() - start)
    })()`, [count])
  return ms / count
}

// The same calls as the page's bridge makes them when the page extension answers `hash` in the
// page's own process: a promise per call, each awaited; null without the extension.
async function hash_calls_in_page(session, count) {
  const ms = await session.run_async(`
    const [count, finish] = arguments
    const pure = window.__lumtra_pure
    if (!pure) return finish(null);
    (async () => {
      const start = performance.now()
      for (let i = 0; i < count; i++) {
        await (async () => JSON.parse(pure('hash', { content: 'line ' + i })))()
      }
      finish(performance.now() - start)
    })()`, [count])
  return ms == null ? null : ms / count
}

async function report_hash_in_page(session, figure) {
  const ms = await hash_calls_in_page(session, 2000)
  if (ms == null) return skip(figure, 'no page extension')
  report(figure, ms, 'ms', '-')
}

// The command alone: through lumtra-invoke when it takes its arguments from a file, else
// straight through the window's bridge while the page is idle.
function invoke_takes_files() {
  const file = path.join(work, 'probe.json')
  writeFileSync(file, '{"content":"x"}')
  return spawnSync(invoke_tool, ['hash', `@${file}`]).status === 0
}

async function command_alone(session, name, args) {
  if (invoke_takes_files()) {
    const file = path.join(work, `${name}.json`)
    writeFileSync(file, JSON.stringify(args))
    const start = performance.now()
    // Not spawnSync: the fixture server in this process must go on answering meanwhile.
    await promisify(execFile)(invoke_tool, [name, `@${file}`], { maxBuffer: 1 << 30 }).catch(
      (error) => {
        throw new Error(`${name} alone failed: ${error.stderr ?? error}`)
      },
    )
    return { ms: performance.now() - start, how: 'lumtra-invoke' }
  }
  const ms = await session.run_async(`
    const [message, finish] = arguments
    const start = performance.now()
    window.webkit.messageHandlers.lumtra.postMessage(message)
      .then(() => finish(performance.now() - start), () => finish(null))`,
  [{ kind: 'command', name, args }])
  return { ms, how: 'page bridge' }
}

// The resident memory of the window's web processes, largest first.
function web_process_rss(pid) {
  const descendants = (parent) => {
    const tasks = `/proc/${parent}/task`
    let children = []
    try {
      children = readdirSync(tasks).flatMap((task) =>
        readFileSync(`${tasks}/${task}/children`, 'utf8').split(' ').filter(Boolean))
    } catch {}
    return children.flatMap((child) => [child, ...descendants(child)])
  }
  return descendants(pid)
    .map((child) => {
      try {
        const status = readFileSync(`/proc/${child}/status`, 'utf8')
        return { name: status.match(/^Name:\s+(.*)$/m)[1], kb: Number(status.match(/^VmRSS:\s+(\d+)/m)[1]) }
      } catch {
        return null
      }
    })
    .filter((entry) => entry && entry.name.startsWith('WebKitWebProces'))
    .sort((a, b) => b.kb - a.kb)
}

// Twenty saves of the store as the configuration left it: how long each held the window's main
// thread (the program's own account), and a cheap call sent right behind each save beside the
// same call alone.
async function save_probe(session) {
  writeFileSync(save_times, '')
  const [behind, alone, chars] = await session.run_async(`
    const finish = arguments[arguments.length - 1]
    const handler = window.webkit.messageHandlers.lumtra
    const call = (name, args) => handler.postMessage({ kind: 'service', name, args })
    const timed = async (name, args) => {
      const start = performance.now()
      await call(name, args)
      return performance.now() - start
    }
    const store = { path: '.settings.dat' };
    (async () => {
      const stored = JSON.parse(await call('store_get', { ...store, key: 'LUMTRA_SOURCE' })).ok
      let behind = 0
      let alone = 0
      for (let i = 0; i < 20; i++) {
        const saved = call('store_save', store)
        behind = Math.max(behind, await timed('dirname', { path: '/a/b' }))
        await saved
        alone = Math.max(alone, await timed('dirname', { path: '/a/b' }))
      }
      finish([behind, alone, stored ? stored.length : 0])
    })()`)
  const held = readFileSync(save_times, 'utf8').split('\n').filter(Boolean).map(Number)
  const store = `the ${(chars / 1e6).toFixed(1)} M-character store`
  console.log(`  main thread held by each save (ms): ${held.map((ms) => ms.toFixed(2)).join(' ')}`)
  if (held.length === 20) {
    report(`main thread held by a save of ${store} (worst of 20)`, Math.max(...held), 'ms', '≤ 2 ms')
  } else {
    skip(`main thread held by a save of ${store}`, `the program logged ${held.length} of 20 saves`)
  }
  report(`a call sent right behind such a save (worst of 20)`, behind, 'ms', '-',
    { ms: alone, how: 'the call alone' })
}

// --- figures ---------------------------------------------------------------------------------

const rows = []
const fmt = (ms, unit) =>
  ms == null ? `> ${LIMIT_MS / 1000} s` : unit === 's' ? `${(ms / 1000).toFixed(2)} s` : `${ms.toFixed(ms < 10 ? 2 : 0)} ms`

function report(figure, ms, unit, target, alone = null) {
  const page = fmt(ms, unit)
  const beside = alone ? `${fmt(alone.ms, unit)} (${alone.how}; ratio ${ms == null ? '-' : (ms / alone.ms).toFixed(2)})` : ''
  rows.push([figure, page, beside, target])
  console.log(`${figure}: ${page}${beside ? `  | alone: ${beside}` : ''}  | target ${target}`)
}

function skip(figure, why) {
  rows.push([figure, `not measured: ${why}`, '', ''])
  console.log(`${figure}: not measured: ${why}`)
}

async function round_trips(fixture) {
  const window = await open_window()
  const { session } = window
  try {
    report('hash round trip, page idle (2000 calls)', await hash_round_trips(session, 2000), 'ms', '-')
    await report_hash_in_page(session, 'hash answered in the page, page idle (2000 calls)')
    // A load from an address that never answers keeps the busy overlay spinning.
    await session.run(SET_INPUT, ['.view-playlist .txt-header input', `${fixture.base}/hang`])
    await session.run(CLICK('.view-playlist .load-button'))
    await wait_for(session, "return !!document.querySelector('.view-playlist .busy-overlay')")
    report('hash round trip, busy overlay spinning (2000 calls)', await hash_round_trips(session, 2000), 'ms', '-')
    await report_hash_in_page(session, 'hash answered in the page, busy overlay spinning (2000 calls)')
    fixture.release()
  } finally {
    await close_window(window)
  }
}

async function playlist(fixture) {
  const text = playlist_text(fixture.base, 100, 100)
  fixture.texts.set('/bench/playlist.txt', text)
  const lines = text.split('\n')
  const urls = lines.filter((line) => !line.endsWith('#genre#')).map((line) => line.split(',')[1])
  const window = await open_window()
  const { session } = window
  try {
    await session.run(SET_INPUT, ['.view-playlist .txt-header input', `${fixture.base}/bench/playlist.txt`])
    const load = await measure(session, CLICK('.view-playlist .load-button'), `
      return !document.querySelector('.view-playlist .busy-overlay') &&
        document.querySelectorAll('.view-playlist .group-entry').length === 100`)
    report('playlist 10,000 lines: " 加载 " until the list shows', load, 's', '≤ 3 s')
    if (load == null) return skip('playlist: the other figures', 'the list never showed')

    const list_title = `return document.querySelector('.view-playlist .arco-tabs-tab')?.textContent.trim()`
    const test = await measure(session, CLICK('.view-playlist .test-button'), BUSY_AND_BACK('.view-playlist'))
    const tested = await session.run(list_title)
    const alone = await command_alone(session, 'urls_accessibility', { urls, checkM3u8: true })
    report(`playlist: " 测试 " of the whole list (${tested})`, test, 's', '≤ 1.2 × alone', alone)

    await session.run(CLICK_TAB('.view-playlist', '列表'))
    await wait_for(session, "return document.querySelectorAll('.view-playlist .list-table tbody tr .act-delete').length > 1")
    const before = await session.run(list_title)
    const remove = await measure(session, `
      document.querySelectorAll('.view-playlist .list-table tbody tr .act-delete')[1].click()`,
    `return document.querySelector('.view-playlist .arco-tabs-tab').textContent.trim() !== args[0]`, [before])
    report('playlist: removing one row', remove, 'ms', '≤ 100 ms')

    await session.run(CLICK_TAB('.view-playlist', '原格式'))
    await wait_for(session, "return !!document.querySelector('.view-playlist .raw-text textarea')")
    const edited = await session.run(`
      const area = document.querySelector('.view-playlist .raw-text textarea')
      return area.value.split('\\n').slice(0, -1).join('\\n')`)
    const counted = await session.run(list_title)
    const apply = await measure(session, `
      const area = document.querySelector('.view-playlist .raw-text textarea')
      area.focus()
      area.value = args[0]
      area.dispatchEvent(new Event('input', { bubbles: true }))
      area.dispatchEvent(new Event('change', { bubbles: true }))
      area.blur()`,
    `return document.querySelector('.view-playlist .arco-tabs-tab').textContent.trim() !== args[1]`,
    [edited, counted])
    report('playlist: applying an edited raw text of that size', apply, 's', '≤ 3 s')
  } finally {
    await close_window(window)
  }
}

async function load_configuration(session, fixture, name, sites, lives) {
  fixture.texts.set(`/bench/${name}.json`, JSON.stringify(configuration(fixture.base, sites, lives)))
  await session.run(CLICK('.nav-entry:nth-child(2)'))
  await session.run(SET_INPUT, ['.view-lumtra .lumtra-uri input', `${fixture.base}/bench/${name}.json`])
  return measure(session, CLICK('.view-lumtra .lumtra-load'),
    "return !!document.querySelector('.view-lumtra .vod-entry')")
}

async function configuration_5000(fixture) {
  const window = await open_window()
  const { session } = window
  try {
    const load = await load_configuration(session, fixture, 'c5000', 5000, 500)
    report('configuration 5,000 sites + 500 live: " 加载 " until the first sites show', load, 's', '≤ 2 s')
    if (load == null) return skip('configuration: the other figures', 'no site showed')
    if ((await wait_for(session, IDLE('.view-lumtra'))) == null) {
      return skip('configuration: the other figures', 'the view stayed busy')
    }

    const to_live = await measure(session, CLICK_TAB('.view-lumtra', '直播源'), `
      const entry = document.querySelector('.view-lumtra .live-entry')
      return entry && entry.getClientRects().length > 0`)
    const to_vod = await measure(session, CLICK_TAB('.view-lumtra', '点播源'), `
      const entry = document.querySelector('.view-lumtra .vod-entry')
      return entry && entry.getClientRects().length > 0`)
    report('configuration: switching tabs (to 直播源, back to 点播源)', Math.max(to_live ?? Infinity, to_vod ?? Infinity), 'ms', '≤ 200 ms')

    const counts = "return document.querySelector('.view-lumtra .tab-vod .list-counts')?.textContent"
    const before = await session.run(counts)
    const remove = await measure(session, CLICK('.view-lumtra .vod-entry .entry-remove'),
      `return document.querySelector('.view-lumtra .tab-vod .list-counts')?.textContent !== args[0]`, [before])
    report('configuration: removing one site', remove, 'ms', '≤ 50 ms')
    await wait_for(session, IDLE('.view-lumtra'))

    await save_probe(session)

    await session.run(CLICK_TAB('.view-lumtra', '提示'))
    await wait_for(session, "return !!document.querySelector('.view-lumtra .warning-input input')?.getClientRects().length")
    const input = Object.values(await session.run("return document.querySelector('.view-lumtra .warning-input input')"))[0]
    await session.run("document.querySelector('.view-lumtra .warning-input input').focus()")
    // Real key strokes, one at a time as a quick typist makes them; each is timed from the moment
    // its key event was made (so a key that waits behind the work of the one before counts that
    // wait) to the first frame after the input handled it.
    await session.run(`
      window.__keys = []
      const input = document.querySelector('.view-lumtra .warning-input input')
      let down = 0
      input.addEventListener('keydown', (e) => { down = Math.min(e.timeStamp, performance.now()) })
      document.addEventListener('input', () => requestAnimationFrame(() => window.__keys.push(performance.now() - down)))`)
    for (let i = 0; i < 20; i++) {
      await session.send_keys(input, String.fromCharCode(97 + i))
      await wait_for(session, 'return window.__keys.length > args[0]', [i])
      await sleep(50)
    }
    const keys = await session.run('return window.__keys')
    console.log(`  each keystroke (ms): ${keys.map((ms) => ms.toFixed(1)).join(' ')}`)
    report('configuration: a keystroke in the "提示" box (worst of 20)', Math.max(...keys), 'ms', '≤ 16 ms')
    await wait_for(session, IDLE('.view-lumtra'))

    await session.run(CLICK_TAB('.view-lumtra', '点播源'))
    await wait_for(session, "return !!document.querySelector('.view-lumtra .vod-check')?.getClientRects().length")
    const check = await measure(session, CLICK('.view-lumtra .vod-check'), `
      return [...document.querySelectorAll('.arco-modal')]
        .some((m) => m.querySelector('.arco-modal-title')?.textContent.trim() === '检测完成')`)
    const items = configuration(fixture.base, 5000, 0).sites.slice(1).map((entry) => JSON.parse(JSON.stringify(entry)))
    const alone = await command_alone(session, 'vods_connectivity', { items })
    report('configuration: " 检测 " of all sites', check, 's', '≤ 1.3 × alone', alone)
  } finally {
    await close_window(window)
  }
}

async function configuration_20000(fixture) {
  const window = await open_window()
  const { session } = window
  try {
    const load = await load_configuration(session, fixture, 'c20000', 20000, 2000)
    report('configuration 20,000 sites + 2,000 live: " 加载 " until the first sites show', load, 's', '≤ 5 s')
    const idle = await wait_for(session, IDLE('.view-lumtra'))
    await sleep(2000)
    const rss = web_process_rss(window.pid)
    const mb = rss.length ? rss[0].kb / 1024 : null
    const note = idle == null ? ' (view still busy)' : ''
    rows.push(['web process memory, 20,000-site configuration loaded', mb == null ? '?' : `${mb.toFixed(0)} MB${note}`, '', '< 500 MB'])
    console.log(`web process RSS: ${rss.map((entry) => `${(entry.kb / 1024).toFixed(0)} MB`).join(', ')}${note}  | target < 500 MB`)
  } finally {
    await close_window(window)
  }
}

const fixture = await fixture_server()
const only = (process.env.BENCH_ONLY ?? 'roundtrip,playlist,c5000,c20000').split(',')
const parts = { roundtrip: round_trips, playlist, c5000: configuration_5000, c20000: configuration_20000 }
let failed = false
try {
  for (const name of only) {
    try {
      await parts[name](fixture)
    } catch (error) {
      failed = true
      console.log(`${name}: failed: ${error.stack ?? error}`)
    }
  }
} finally {
  fixture.release()
  fixture.server.closeAllConnections()
  fixture.server.close()
  rmSync(work, { recursive: true, force: true })
}
console.log(`\nprogram: ${program}`)
console.log('| figure | in the window | the command alone | target |')
console.log('|---|---|---|---|')
for (const row of rows) console.log(`| ${row.join(' | ')} |`)
process.exit(failed ? 1 : 0)
