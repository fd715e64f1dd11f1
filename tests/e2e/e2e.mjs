// End-to-end tests of the real program: WebKitWebDriver starts it with --automation and drives
// its one window. Run under Xvfb by run.sh: node e2e.mjs BUILD_DIR OUT_DIR
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs'
import http from 'node:http'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { Driver, free_port, sleep } from './webdriver.mjs'

const [build, out] = process.argv.slice(2)
const program = path.resolve(build, 'src/lumtra-feeder')
const invoke_tool = path.resolve(build, 'tools/lumtra-invoke/lumtra-invoke')
const PUBLISHING_PORT = 8090

const data_home = mkdtempSync(path.join(os.tmpdir(), 'lumtra-e2e-'))
let driver
try {
  driver = await Driver.start({ ...process.env, XDG_DATA_HOME: data_home })
} catch (error) {
  console.log(`not ok - start WebKitWebDriver\n  ${error}\n0 passed, 1 failed`)
  process.exit(1)
}

// One window at a time: each test opens the program and closes it again.
async function with_window(body, { port_taken = false } = {}) {
  // A window that should publish waits until the last one has let go of the port.
  if (!port_taken) await wait_publishing_port_free()
  const session = await driver.session(program)
  try {
    await wait_for_page(session)
    return await body(session)
  } finally {
    await session.close_window().catch(() => {})
    await session.end().catch(() => {})
  }
}

// A cold first start (fresh caches on a busy machine) may take several seconds.
async function wait_for_page(session) {
  for (let i = 0; i < 400; i++) {
    const ready = await session.run(
      "return document.readyState === 'complete' && !!document.querySelector('.nav-entry')",
    )
    if (ready) return
    await sleep(50)
  }
  throw new Error('the page did not load')
}

// Sends one message through the page's bridge and answers the unpacked envelope.
async function page_call(session, kind, name, args = {}) {
  const text = await session.run_async(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.lumtra.postMessage(arguments[0]).then(done, (e) => done(String(e)))`,
    [{ kind, name, args }],
  )
  return JSON.parse(text)
}

// The same command through the command-line driver (it exits 1 on a rejection).
function native_call(name, args) {
  const output = spawnSync(invoke_tool, [name, JSON.stringify(args)]).stdout.toString().trim()
  return JSON.parse(output.split('\n').at(-1))
}

function x_window_title() {
  const tree = execFileSync('xwininfo', ['-root', '-tree']).toString()
  return tree.match(/"(Lumtra Feeder)": \("lumtra-feeder"/)?.[1]
}

function get(url) {
  return new Promise((resolve, reject) => {
    http
      .get(url, (response) => {
        let body = ''
        response.setEncoding('utf8')
        response.on('data', (chunk) => (body += chunk))
        response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }))
      })
      .on('error', reject)
  })
}

function try_listen(port, handler) {
  const server = net.createServer(handler)
  return new Promise((resolve) => {
    server.once('error', () => resolve(null))
    server.listen(port, '127.0.0.1', () => resolve(server))
  })
}

// Takes the publishing port once the last window (and its web processes) let go of it.
async function hold_publishing_port(handler = () => {}) {
  for (let i = 0; i < 100; i++) {
    const server = await try_listen(PUBLISHING_PORT, handler)
    if (server) return server
    await sleep(100)
  }
  throw new Error(`port ${PUBLISHING_PORT} stays taken`)
}

async function wait_publishing_port_free() {
  const server = await hold_publishing_port()
  await new Promise((resolve) => server.close(resolve))
}

const LINK_PAGE =
  '\n    <ul>\n' +
  '    <a target=_blank href=/playlist.txt>playlist.txt</a><br>\n' +
  '    <a target=_blank href=/playlist.m3u>playlist.m3u</a><br>\n' +
  '    <a target=_blank href=/playlist.m3u8>playlist.m3u8</a><br>\n' +
  '    <a target=_blank href=/lumtra.json>lumtra.json</a>\n' +
  '    </ul>\n    '

// Polls `script` in the page until it answers something truthy (at most `tries` × 50 ms).
async function wait_until(session, script, what, { args = [], tries = 200 } = {}) {
  let last
  for (let i = 0; i < tries; i++) {
    last = await session.run(script, args)
    if (last) return last
    await sleep(50)
  }
  throw new Error(`waited in vain for ${what}`)
}

// The element the script returns, as a WebDriver element id.
async function element_of(session, script, args = []) {
  const element = await session.run(script, args)
  if (!element) throw new Error(`no element: ${script}`)
  return Object.values(element)[0]
}

// Resolves once the page has drawn what it laid out.
const next_frame = (session) =>
  session.run_async('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))')

// Clicks like a user: an element that the page is still laying out is tried again for a while.
async function click_css(session, css) {
  for (let i = 0; ; i++) {
    await next_frame(session)
    try {
      return await session.click(await session.find(css))
    } catch (error) {
      if (error.code !== 'element not interactable' || i === 40) throw error
      await sleep(50)
    }
  }
}

// Clicks the element `script` answers once it is there and can be clicked (a large list may
// take a while, and the element may still be sliding into place).
async function click_found(session, script, what, { args = [], tries = 200 } = {}) {
  for (let i = 0; ; i++) {
    const element = await wait_until(session, script, what, { args, tries })
    try {
      return await session.click(Object.values(element)[0])
    } catch (error) {
      if (error.code !== 'element not interactable' || i === 100) throw error
      await sleep(100)
    }
  }
}

// Replaces the text of an input the way a user does: select all, then type.
async function type_into(session, css, text) {
  const input = await session.find(css)
  await session.click(input)
  await session.send_keys(input, '\uE009a\uE000')
  await session.send_keys(input, text)
  const value = await session.run('return document.querySelector(arguments[0]).value', [css])
  assert.equal(value, text, `the text typed into ${css}`)
}

const wait_idle = (session, view) =>
  wait_until(session, `return !document.querySelector('${view} .busy-overlay')`, 'the busy overlay to go')

const toast_shown = (session, text) =>
  wait_until(session, `return [...document.querySelectorAll('.arco-message')]
                         .some((toast) => toast.textContent.includes(arguments[0]))`,
  `the toast ${text}`, { args: [text] })

// Opens the configuration view and starts " 加载 " of `address`.
async function load_configuration(session, address) {
  await click_css(session, '.nav-entry:nth-child(2)')
  await type_into(session, '.lumtra-uri input', address)
  await click_css(session, '.lumtra-load')
}

// Clicks the tab titled `title` in the view `view`.
function open_tab(session, view, title) {
  return click_found(session, `
    return [...document.querySelectorAll('${view} .arco-tabs-tab')].find((tab) => tab.textContent.trim() === arguments[0])`,
  `the tab ${title}`, { args: [title] })
}

// Clicks a dialog's "确定" once it has finished opening, and waits until it is gone.
async function close_modal(session, title) {
  const ok = await wait_until(session, `
    const modal = [...document.querySelectorAll('.arco-modal')].find((m) =>
      m.getClientRects().length > 0 && m.querySelector('.arco-modal-title')?.textContent.trim() === arguments[0])
    const container = modal?.closest('.arco-modal-container')
    if (!container || container.getAnimations({ subtree: true }).length > 0) return null
    if (container.querySelector('[class*="-enter-"]')) return null
    return [...modal.querySelectorAll('.arco-modal-footer button')].find((b) => b.textContent.trim() === '确定')`,
  `the dialog ${title} to open`, { args: [title] })
  await session.click(Object.values(ok)[0])
  await wait_until(session, `return ![...document.querySelectorAll('.arco-modal')].some((m) =>
      m.getClientRects().length > 0 && m.querySelector('.arco-modal-title')?.textContent.trim() === arguments[0])`,
  `the dialog ${title} to close`, { args: [title] })
}

// A picture of the window as it shows now, next to window.png.
async function save_window_picture(session, name) {
  // Transitions still running (a tooltip fading in) would be caught half drawn.
  await wait_until(session, 'return document.getAnimations().length === 0', 'the animations to end')
    .catch(() => {})
  await next_frame(session)
  const rect = await session.rect()
  const shot = path.resolve(out, name)
  try {
    execFileSync('import', ['-window', 'root', '-crop', `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, shot])
  } catch {
    writeFileSync(shot, Buffer.from(await session.screenshot(), 'base64'))
  }
  shots.push(shot)
}
const shots = [path.resolve(out, 'window.png')]

// A loopback server for the views' sources: each path answers what `routes` holds for it
// (a status and a body, or a body for 200), everything else 404. It logs the paths asked for.
async function fixture_server(routes) {
  const asked = []
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1')
    asked.push(url.pathname)
    const route = routes(server.address().port)[url.pathname]
    if (route === undefined) return response.writeHead(404).end('not here')
    const [status, body, type] = typeof route === 'string' ? [200, route, 'text/plain; charset=utf-8'] : route
    response.writeHead(status, { 'content-type': type ?? 'text/plain; charset=utf-8' }).end(body)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return { server, asked, base: `http://127.0.0.1:${server.address().port}` }
}

const tests = [
  ['the window: title, 960 x 720, never smaller, larger allowed', () =>
    with_window(async (session) => {
      assert.equal(x_window_title(), 'Lumtra Feeder')
      assert.equal(await session.title(), 'Lumtra Feeder')
      const rect = await session.rect()
      assert.deepEqual([rect.width, rect.height], [960, 720])
      // Let the window paint what the page laid out before taking its picture.
      await session.run_async(
        'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))',
      )
      await sleep(500)
      const shot = path.join(out, 'window.png')
      try {
        execFileSync('import', ['-window', 'root', '-crop', `960x720+${rect.x}+${rect.y}`, shot])
      } catch {
        writeFileSync(shot, Buffer.from(await session.screenshot(), 'base64'))
      }
      await session.set_rect({ width: 640, height: 480 }).catch(() => {})
      const shrunk = await session.rect()
      assert.deepEqual([shrunk.width, shrunk.height], [960, 720])
      await session.set_rect({ width: 1100, height: 800 })
      const grown = await session.rect()
      assert.deepEqual([grown.width, grown.height], [1100, 800])
    })],

  ['navigation switches views and keeps each one', () =>
    with_window(async (session) => {
      const shown = () =>
        session.run(`return [...document.querySelectorAll('.view-playlist, .view-lumtra')]
                       .map((view) => view.style.display !== 'none')`)
      const entries = () => session.run(`return [...document.querySelectorAll('.nav-entry')]
                                           .map((e) => e.textContent.trim())`)
      assert.deepEqual(await entries(), ['直播源', 'Lumtra'])
      assert.deepEqual(await shown(), [true, false])
      await session.run("document.querySelector('.view-playlist').dataset.mark = 'kept'")
      await session.click(await session.find('.nav-entry:nth-child(2)'))
      assert.deepEqual(await shown(), [false, true])
      await session.click(await session.find('.nav-entry:nth-child(2)'))
      assert.deepEqual(await shown(), [false, true])
      await session.click(await session.find('.nav-entry:nth-child(1)'))
      assert.deepEqual(await shown(), [true, false])
      assert.equal(await session.run("return document.querySelector('.view-playlist').dataset.mark"), 'kept')
    })],

  ['commands from the page answer like the native side', () =>
    with_window(async (session) => {
      const cases = [
        ['hash', { content: '#genre#,CCTV' }],
        ['hash', { content: '' }],
        ['Hash', { content: 'x' }],
        ['save', {}],
      ]
      for (const [name, args] of cases) {
        const answer = await page_call(session, 'command', name, args)
        if (existsSync(invoke_tool)) assert.deepEqual(answer, native_call(name, args), name)
      }
      assert.deepEqual(await page_call(session, 'command', 'Hash', {}), { err: 'command Hash not found' })
      const hash = await page_call(session, 'command', 'hash', { content: 'abc' })
      assert.match(hash.ok, /^[0-9A-F]{16}$/)
    })],

  ['hash is answered in the page itself, byte for byte as the native side answers', () =>
    with_window(async (session) => {
      assert.equal(await session.run('return typeof window.__lumtra_pure'), 'function')
      const cases = [
        { content: '#genre#,CCTV' },
        { content: '' },
        { content: '央视,http://127.0.0.1/1\r' },
        { content: 7 },
        {},
      ]
      for (const args of cases) {
        const text = await session.run('return window.__lumtra_pure("hash", arguments[0])', [args])
        assert.deepEqual(JSON.parse(text), await page_call(session, 'command', 'hash', args))
        if (existsSync(invoke_tool)) assert.deepEqual(JSON.parse(text), native_call('hash', args))
      }
      // What the window's process holds (the published content) is not answered here.
      const cache = await session.run('return window.__lumtra_pure("cache", {key: "playlist", value: ""})')
      assert.ok('err' in JSON.parse(cache))
    })],

  ['every page string reads whole: hashes agree in the page, the window and the driver', () =>
    with_window(async (session) => {
      // Built in the page: lone surrogates do not survive the driver's own JSON.
      const answers = await session.run_async(
        `const done = arguments[arguments.length - 1]
         const strings = ['a,http://x/1\\u0000evil', 'a,http://x/1', 'x\\ud800y', 'x\\udc00',
                          '\\udfff\\ud800', '\\ud83d\\ude00', 'x\\ufffdy', 'x'.repeat(1 << 20) + '\\ud800']
         const post = (message) => window.webkit.messageHandlers.lumtra.postMessage(message).then(String)
         Promise.all(strings.map(async (content) => [
           window.__lumtra_pure('hash', { content }),
           await post({ kind: 'command', name: 'hash', args: JSON.stringify({ content }) }),
           await post({ kind: 'command', name: 'hash', args: { content } }),
         ])).then(done, (e) => done(String(e)))`)
      assert.ok(Array.isArray(answers), String(answers))
      for (const [page, as_text, as_object] of answers) {
        assert.equal(as_text, page)
        assert.equal(as_object, page)
      }
      const hashes = answers.map(([page]) => JSON.parse(page).ok)
      assert.equal(hashes[0], '0471AB7156887869')
      assert.notEqual(hashes[0], hashes[1])
      assert.equal(hashes[2], hashes[6])
      assert.equal(new Set(hashes).size, hashes.length - 1)
      if (existsSync(invoke_tool)) {
        for (const [i, content] of ['a,http://x/1\u0000evil', 'x\ud800y', 'x\udc00'].entries()) {
          assert.equal(native_call('hash', { content }).ok, hashes[[0, 2, 3][i]])
        }
      }
    })],

  ['wrong kinds and deep nesting are refused, and the window goes on', () =>
    with_window(async (session) => {
      const deep = '{"items":' + '['.repeat(300000) + ']'.repeat(300000) + '}'
      const cases = [
        ['service', 'dialog_open', { multiple: 'yes' },
          'invalid args `multiple` for service `dialog_open`: invalid type: string "yes", expected a boolean'],
        ['service', 'dialog_open', { filters: [{ name: 5 }] },
          'invalid args `filters[0].name` for service `dialog_open`: invalid type: integer `5`, expected a string'],
        ['service', 'dialog_save', { filters: 'txt' },
          'invalid args `filters` for service `dialog_save`: invalid type: string "txt", expected a sequence'],
        ['command', 'vods_connectivity', deep,
          'invalid args `items` for command `vods_connectivity`: recursion limit exceeded at line 1 column 137'],
      ]
      for (const [kind, name, args, err] of cases) {
        assert.deepEqual(await page_call(session, kind, name, args), { err }, name)
      }
      const store = { path: '.e2e-strings.dat', key: 'k' }
      const value = 'a\u0000b\ufffd'
      assert.deepEqual(await page_call(session, 'service', 'store_set', { ...store, value }), { ok: null })
      assert.deepEqual(await page_call(session, 'service', 'store_get', store), { ok: value })
      const hash = await page_call(session, 'command', 'hash', { content: 'abc' })
      assert.match(hash.ok, /^[0-9A-F]{16}$/)
    })],

  ['progress events of a check reach the page in order, before its answer', async () => {
    const server = http.createServer((request, response) => {
      response.writeHead(request.url.startsWith('/live') ? 200 : 404).end('ok')
    })
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
    const base = `http://127.0.0.1:${server.address().port}`
    const urls = [`${base}/live/1`, `${base}/gone`, `${base}/live/2`]
    try {
      await with_window(async (session) => {
        await session.run(`window.__events = []
          const deliver = window.__lumtra_emit
          window.__lumtra_emit = (event, payload) => { window.__events.push([event, payload]); deliver(event, payload) }`)
        const answer = await page_call(session, 'command', 'urls_accessibility', { urls })
        assert.deepEqual(answer, { ok: [urls[0], urls[2]] })
        const events = await session.run('return window.__events')
        assert.deepEqual(events, [0, 1, 2, 3].map((progress) =>
          ['urls_accessibility://progress', { progress, total: 3 }]))
      })
    } finally {
      server.close()
    }
  }],

  ['the publishing server answers while the window runs', () =>
    with_window(async (session) => {
      const index = await get(`http://127.0.0.1:${PUBLISHING_PORT}/`)
      assert.equal(index.status, 200)
      assert.equal(index.body, LINK_PAGE)
      await page_call(session, 'command', 'cache', { key: 'playlist', value: '央视,http://127.0.0.1/1' })
      const playlist = await get(`http://127.0.0.1:${PUBLISHING_PORT}/playlist.txt`)
      assert.equal(playlist.body, '央视,http://127.0.0.1/1')
    })],

  ['the settings store and local storage survive a restart', async () => {
    await with_window(async (session) => {
      const store = { path: '.settings.dat' }
      assert.deepEqual(await page_call(session, 'service', 'store_get', { ...store, key: 'LUMTRA_SOURCE' }), { ok: null })
      await page_call(session, 'service', 'store_set', { ...store, key: 'LUMTRA_SOURCE', value: '{"sites":[]}' })
      assert.deepEqual(await page_call(session, 'service', 'store_save', store), { ok: null })
      // Set but never saved: only the orderly exit writes it.
      await page_call(session, 'service', 'store_set', { ...store, key: 'LUMTRA_MERGIN_SOURCE', value: '合并' })
      await session.run("localStorage.setItem('native_player', '/opt/player/mpv')")
    })
    await sleep(300)
    await with_window(async (session) => {
      const get_key = (key) => page_call(session, 'service', 'store_get', { path: '.settings.dat', key })
      assert.deepEqual(await get_key('LUMTRA_SOURCE'), { ok: '{"sites":[]}' })
      assert.deepEqual(await get_key('LUMTRA_MERGIN_SOURCE'), { ok: '合并' })
      assert.equal(await session.run("return localStorage.getItem('native_player')"), '/opt/player/mpv')
    })
  }],

  ['a notice typed just before the window closes is kept', async () => {
    const store = { path: '.settings.dat' }
    const stored = () => with_window(async (session) =>
      JSON.parse((await page_call(session, 'service', 'store_get', { ...store, key: 'LUMTRA_SOURCE' })).ok))
    await with_window(async (session) => {
      const config = { sites: [{ key: 'a', name: '甲', type: 3, api: 'http://127.0.0.1:9/api' }], lives: [], warningText: '旧' }
      await page_call(session, 'service', 'store_set', { ...store, key: 'LUMTRA_SOURCE', value: JSON.stringify(config) })
      await page_call(session, 'service', 'store_save', store)
    })
    await sleep(300)
    await with_window(async (session) => {
      await click_css(session, '.nav-entry:nth-child(2)')
      await open_tab(session, '.view-lumtra', '提示')
      await wait_until(session, "return document.querySelector('.view-lumtra .warning-input input')?.getClientRects().length > 0",
        'the notice box')
      await type_into(session, '.view-lumtra .warning-input input', '新的提示')
      // The window closes at once, long before the typing would count as settled.
    })
    await sleep(300)
    assert.equal((await stored()).warningText, '新的提示')
  }],

  ['a notice typed 200 ms before the program is killed is in the settings file', async () => {
    const store = { path: '.settings.dat' }
    const sites = Array.from({ length: 5000 }, (_, n) =>
      ({ key: `site${n}`, name: `站点${n}`, type: 3, api: `http://127.0.0.1:9/api/vod/${n}`, searchable: 1, quickSearch: 1 }))
    await with_window(async (session) => {
      const config = { sites, lives: [], warningText: '旧' }
      await page_call(session, 'service', 'store_set', { ...store, key: 'LUMTRA_SOURCE', value: JSON.stringify(config) })
      await page_call(session, 'service', 'store_save', store)
    })
    await sleep(300)
    await wait_publishing_port_free()
    const session = await driver.session(program)
    try {
      await wait_for_page(session)
      const pid = driver.program_pid(program)
      await click_css(session, '.nav-entry:nth-child(2)')
      await open_tab(session, '.view-lumtra', '提示')
      await wait_until(session, "return document.querySelector('.view-lumtra .warning-input input')?.getClientRects().length > 0",
        'the notice box')
      await type_into(session, '.view-lumtra .warning-input input', '被杀之前')
      await sleep(200)
      process.kill(pid, 'SIGKILL')
    } finally {
      await session.end().catch(() => {})
    }
    await sleep(300)
    await with_window(async (session) => {
      const stored = await page_call(session, 'service', 'store_get', { ...store, key: 'LUMTRA_SOURCE' })
      const config = JSON.parse(stored.ok)
      assert.equal(config.warningText, '被杀之前')
      assert.equal(config.sites.length, 5000)
    })
  }],

  ['closing the window ends the program without waiting for a running check', async () => {
    // A stream server that takes the request and never answers: the check would wait for its
    // 10 s time-out.
    const hanging = new Set()
    const server = http.createServer((request) => hanging.add(request))
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
    try {
      await wait_publishing_port_free()
      const session = await driver.session(program)
      await wait_for_page(session)
      const pid = driver.program_pid(program)
      await session.run(`window.webkit.messageHandlers.lumtra.postMessage(
        { kind: 'command', name: 'urls_accessibility', args: { urls: [arguments[0]] } })`,
        [`http://127.0.0.1:${server.address().port}/live`])
      while (hanging.size === 0) await sleep(20)
      await session.close_window().catch(() => {})
      await session.end().catch(() => {})
      let waited = 0
      for (; existsSync(`/proc/${pid}`) && waited < 5000; waited += 20) await sleep(20)
      assert.ok(!existsSync(`/proc/${pid}`), 'the program still runs 5 s after its window closed')
    } finally {
      server.closeAllConnections()
      server.close()
    }
  }],

  ['without a display the program says that running it failed', () => {
    const env = { ...process.env, XDG_DATA_HOME: data_home }
    delete env.DISPLAY
    delete env.WAYLAND_DISPLAY
    const run = spawnSync(program, [], { env, timeout: 20000 })
    assert.equal(run.status, 1)
    assert.match(run.stderr.toString(), /^error while running lumtra-feeder application: /m)
  }],

  ['the page cannot leave the embedded page', () =>
    with_window(async (session) => {
      await session.run("location.href = 'http://127.0.0.1:1/'")
      await sleep(300)
      assert.equal(await session.run('return location.href'), 'lumtra://app/index.html')
    })],

  ['the window opens when the publishing port is taken', async () => {
    const holder = await hold_publishing_port((socket) =>
      socket.end('HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nother'))
    try {
      await with_window(async (session) => {
        const hash = await page_call(session, 'command', 'hash', { content: 'abc' })
        assert.match(hash.ok, /^[0-9A-F]{16}$/)
        const index = await get(`http://127.0.0.1:${PUBLISHING_PORT}/`)
        assert.equal(index.body, 'other')
      }, { port_taken: true })
    } finally {
      holder.close()
    }
  }],

  ['configuration view: load from an address, check the sites, publish', async () => {
    const refused = await free_port()
    const fixture = await fixture_server((port) => {
      const base = `http://127.0.0.1:${port}`
      return {
        '/feed/lumtra.json5':
          '# shared by the loopback fixture\n' +
          '{\n' +
          `  spider: '${base}/engine/custom.jar;md5;0a1b',\n` +
          '  sites: [\n' +
          `    { key: 'near', name: '近站', type: 3, api: '${base}/api/vod', searchable: 1, quickSearch: 0, filterable: 1 },\n` +
          `    { key: 'far', name: '远站', type: 1, api: 'http://127.0.0.1:${refused}/api/vod', searchable: 0, quickSearch: 0, jar: '${base}/engine/far.jar', },\n` +
          '  ],\n' +
          `  lives: [{ name: '电视直播', type: 0, url: '${base}/tv/live.txt' }],\n` +
          '}\n',
        '/api/vod': '{"class":[]}',
      }
    })
    const base = fixture.base
    try {
      await with_window(async (session) => {
        await load_configuration(session, `${base}/feed/lumtra.json5`)
        await toast_shown(session, '加载完成!')
        await wait_idle(session, '.view-lumtra')
        assert.ok(fixture.asked.includes('/feed/lumtra.json5'), 'the configuration was fetched')

        const entries = () => session.run(`return [...document.querySelectorAll('.view-lumtra .vod-entry')]
          .map((entry) => {
            // On screen: what lies at the entry's middle is the entry itself, not a box clipping it.
            const box = entry.getBoundingClientRect()
            const shown = entry.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2))
            return { text: entry.textContent, classes: entry.className, shown }
          })`)
        let sites = await entries()
        assert.equal(sites.length, 2)
        assert.ok(sites.every((site) => site.shown), 'the sites are on screen')
        assert.match(sites[0].text, /接口名称：近站/)
        assert.match(sites[0].text, new RegExp(`点播接口：${base}/api/vod`))
        assert.match(sites[0].text, /点播功能：点播搜索, 列表筛选/)
        assert.match(sites[1].text, /接口名称：远站/)
        assert.match(sites[1].text, new RegExp(`解析引擎：${base}/engine/far.jar`))
        for (const site of sites) assert.doesNotMatch(site.classes, /text-(red|green)-600/)
        const counts = "return document.querySelector('.view-lumtra .tab-vod .list-counts').textContent"
        assert.equal(await session.run(counts), ' 总计：2, 已检查: 0, 有效:0')

        await click_css(session, '.view-lumtra .vod-check')
        await wait_until(session, `return [...document.querySelectorAll('.arco-modal')]
          .some((m) => m.querySelector('.arco-modal-title')?.textContent.trim() === '检测完成')`,
        'the check result dialog', { tries: 400 })
        const body = await session.run(`return [...document.querySelectorAll('.arco-modal')]
          .find((m) => m.querySelector('.arco-modal-title')?.textContent.trim() === '检测完成')
          .querySelector('.arco-modal-body').textContent.trim()`)
        assert.equal(body, '丢失：1 个点播源')
        assert.ok(fixture.asked.includes('/api/vod'), 'the reachable site was asked over HTTP')
        await close_modal(session, '检测完成')
        await wait_idle(session, '.view-lumtra')
        sites = await entries()
        assert.match(sites[0].classes, /text-green-600/)
        assert.doesNotMatch(sites[0].classes, /bg-red-50/)
        assert.match(sites[1].classes, /bg-red-50/)
        assert.match(sites[1].classes, /text-red-600/)
        assert.equal(await session.run(counts), ' 总计：2, 已检查: 2, 有效:1')
        await save_window_picture(session, 'lumtra.png')

        await click_css(session, '.view-lumtra .lumtra-preview')
        const address = await wait_until(session,
          "return document.querySelector('.preview-address')?.textContent.trim()", 'the published address')
        assert.match(address, /^http:\/\/[^/]+:8090\/lumtra\.json$/)
        const published = await get(`http://127.0.0.1:${PUBLISHING_PORT}/lumtra.json`)
        assert.equal(published.status, 200)
        const served = JSON.parse(published.body)
        assert.equal(published.body, JSON.stringify(served, null, 1))
        assert.equal(served.spider, `${base}/engine/custom.jar;md5;0a1b`)
        assert.deepEqual(served.sites.map((site) => [site.key, site.name, site.api, site.jar, site.status]), [
          ['near', '近站', `${base}/api/vod`, served.spider, 1],
          ['far', '远站', `http://127.0.0.1:${refused}/api/vod`, `${base}/engine/far.jar`, -1],
        ])
        assert.deepEqual(served.lives.map((live) => [live.name, live.url]), [['电视直播', `${base}/tv/live.txt`]])
        await close_modal(session, '预览')
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['playlist view: load from an address, test the lines, publish', async () => {
    const fixture = await fixture_server((port) => {
      const base = `http://127.0.0.1:${port}`
      return {
        '/lists/tv.txt':
          `新闻频道,#genre#\n新闻综合,${base}/stream/news.mp4\n停播台,${base}/stream/off.m3u8\n`,
        '/stream/news.mp4': [200, 'not really a film', 'video/mp4'],
      }
    })
    const base = fixture.base
    const playlist = `新闻频道,#genre#\n新闻综合,${base}/stream/news.mp4\n停播台,${base}/stream/off.m3u8`
    try {
      await with_window(async (session) => {
        await type_into(session, '.view-playlist .txt-header input', `${base}/lists/tv.txt`)
        await click_css(session, '.view-playlist .load-button')
        await wait_until(session, `return [...document.querySelectorAll('.view-playlist .group-entry')]
          .map((entry) => entry.textContent.trim()).join('|') === '新闻频道(2)'`, 'the loaded group')
        await wait_idle(session, '.view-playlist')
        const tab_titles = `return [...document.querySelectorAll('.view-playlist .arco-tabs-tab')]
          .map((tab) => tab.textContent.trim())`
        assert.deepEqual(await session.run(tab_titles), ['列表 0 / 2', '原格式', '分组管理'])

        await click_css(session, '.view-playlist .test-button')
        await wait_until(session, `return document.querySelector('.view-playlist .arco-tabs-tab')
          .textContent.trim() === '列表 1 / 2'`, 'the tested count', { tries: 400 })
        await wait_idle(session, '.view-playlist')
        assert.ok(fixture.asked.includes('/stream/news.mp4'), 'the live line was asked')
        assert.ok(fixture.asked.includes('/stream/off.m3u8'), 'the dead line was asked')

        await session.click(await element_of(session,
          "return document.querySelector('.view-playlist .arco-tabs-tab')"))
        const rows = await wait_until(session, `
          const rows = [...document.querySelectorAll('.view-playlist .list-table tbody tr')]
          if (rows.length !== 3) return null
          return rows.map((row) => ({
            text: row.textContent,
            status: row.querySelector('.line-status')?.textContent.trim(),
            check: row.querySelector('.act-check')?.className ?? '',
          }))`, 'the list table')
        assert.deepEqual(rows.map((row) => row.status), ['-', 'ok', 'error'])
        assert.match(rows[1].text, /新闻综合/)
        assert.match(rows[1].check, /text-green-600/)
        assert.match(rows[2].text, /停播台/)
        assert.match(rows[2].check, /text-red-600/)
        assert.doesNotMatch(rows[0].check, /text-(red|green)-600/)
        await save_window_picture(session, 'playlist.png')

        await click_css(session, '.view-playlist .preview-button')
        const address = await wait_until(session,
          "return document.querySelector('.txt-preview .preview-address')?.textContent.trim()",
          'the published address')
        assert.match(address, /^http:\/\/[^/]+:8090\/playlist\.txt$/)
        const published = await get(`http://127.0.0.1:${PUBLISHING_PORT}/playlist.txt`)
        assert.equal(published.status, 200)
        assert.equal(published.body, playlist)
        await close_modal(session, '预览')
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['playlist view: the tooltips of " 测试 " and of a status cell in 12px text', async () => {
    const fixture = await fixture_server((port) => ({ '/lists/one.txt': `一台,http://127.0.0.1:${port}/s.mp4` }))
    // The pointer rests on the element as a user's does, and the tooltip it brings up is read.
    const tip_size = async (session, element, text) => {
      await session.move_to(Object.values(element)[0])
      return wait_until(session, `
        const tip = [...document.querySelectorAll('.arco-tooltip-content')]
          .find((tip) => tip.textContent === arguments[0] && tip.getClientRects().length > 0)
        return tip && getComputedStyle(tip).fontSize`, `the tooltip ${text}`, { args: [text] })
    }
    try {
      await with_window(async (session) => {
        await type_into(session, '.view-playlist .txt-header input', `${fixture.base}/lists/one.txt`)
        await click_css(session, '.view-playlist .load-button')
        await wait_idle(session, '.view-playlist')
        const test_button = await session.run("return document.querySelector('.view-playlist .test-button')")
        assert.equal(await tip_size(session, test_button, '仅测试直播源是否可以打开'), '12px')
        await save_window_picture(session, 'playlist-tooltip.png')
        await session.click(await element_of(session,
          "return document.querySelector('.view-playlist .arco-tabs-tab')"))
        const status = await wait_until(session,
          "return document.querySelector('.view-playlist .list-table .line-status')", 'the list table')
        assert.equal(await tip_size(session, status, '未测试或无法打开'), '12px')
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['row icons of long lists take a user\'s clicks clear of the overlay scrollbar', async () => {
    const rows = 300
    const fixture = await fixture_server((port) => {
      const base = `http://127.0.0.1:${port}`
      const lines = ['频道组,#genre#', ...Array.from({ length: rows }, (_, n) => `频道${n},${base}/live/${n}.mp4`)]
      const configuration = {
        sites: Array.from({ length: rows }, (_, n) => ({ key: `site${n}`, name: `站点${n}`, type: 3, api: `${base}/api/${n}` })),
        lives: Array.from({ length: rows }, (_, n) => ({ name: `直播${n}`, type: 0, url: `${base}/tv/${n}.txt` })),
        parses: Array.from({ length: rows }, (_, n) => ({ name: `解析${n}`, type: 0, url: `${base}/parse/${n}` })),
        ads: Array.from({ length: rows }, (_, n) => `ad${n}.example.test`),
      }
      return {
        '/rows/lumtra.json': [200, JSON.stringify(configuration), 'application/json'],
        '/rows/list.txt': lines.join('\n'),
        '/api/7': '{"class":[]}',
        '/tv/7.txt': `一台,${base}/live/0.mp4`,
        '/parse/7': 'ok',
        '/live/7.mp4': [200, 'not really a film', 'video/mp4'],
      }
    })
    // A WebDriver element click on the icon `icon_script` finds for `text` (tried again while the
    // list is still being laid out; an icon under the scrollbar stays refused).
    const click_icon = async (session, icon_script, text) => {
      for (let i = 0; ; i++) {
        const icon = await wait_until(session, `return ${icon_script}`, `the icon in ${text}`, { args: [text] })
        try {
          return await session.click(Object.values(icon)[0])
        } catch (error) {
          if (error.code !== 'element not interactable' || i === 20) throw error
          await sleep(100)
        }
      }
    }
    // Waits until the box `css` holds more than it shows, so that its scrollbar is there.
    const scrolls = (session, css) => wait_until(session, `
      const list = document.querySelector(arguments[0])
      return list && list.scrollHeight > list.clientHeight + 100`, `${css} to scroll`, { args: [css] })
    // The icon `icon_css` of the entry `entry_css` whose text holds arguments[0].
    const entry_icon = (entry_css, icon_css) => `[...document.querySelectorAll('${entry_css}')]
      .find((entry) => entry.textContent.includes(arguments[0]))?.querySelector('${icon_css}')`
    const counts = (tab) => `document.querySelector('.view-lumtra ${tab} .list-counts')?.textContent`
    const lists = [
      ['点播源', '.tab-vod', '.vod-entry', (n) => `接口名称：站点${n}接口类型`],
      ['直播源', '.tab-live', '.live-entry', (n) => `名称：直播${n} 类型`],
      ['解析器', '.tab-parses', '.parse-entry', (n) => `解析器名称：解析${n}, `],
    ]
    try {
      await with_window(async (session) => {
        await load_configuration(session, `${fixture.base}/rows/lumtra.json`)
        await toast_shown(session, '加载完成!')
        await wait_idle(session, '.view-lumtra')
        for (const [title, tab, entry, text] of lists) {
          await open_tab(session, '.view-lumtra', title)
          await scrolls(session, `.view-lumtra ${tab} .virtual-list`)
          const entries = `.view-lumtra ${tab} ${entry}`
          await click_icon(session, entry_icon(entries, '.entry-remove'), text(3))
          await wait_until(session, `return ${counts(tab)}?.startsWith(' 总计：${rows - 1},')`,
            `${title}: the count after the removal`)
          assert.equal(await session.run(`return ${entry_icon(entries, '.entry-remove')} ?? null`, [text(3)]), null,
            `${title}: the entry is gone`)
          await click_icon(session, entry_icon(entries, '.entry-check'), text(7))
          await wait_until(session, `return ${counts(tab)}?.startsWith(' 总计：${rows - 1}, 已检查: 1,')`,
            `${title}: the entry checked`, { tries: 400 })
          await wait_idle(session, '.view-lumtra')
        }
        for (const asked of ['/api/7', '/tv/7.txt', '/parse/7']) assert.ok(fixture.asked.includes(asked), asked)
        await save_window_picture(session, 'rows-parses.png')
        // The load's toast lies over the tab bar for a while.
        await wait_until(session, "return !document.querySelector('.arco-message')", 'the toast to go')

        // The " 删除 " button of an ad, by an element click and by a click on its right end.
        await open_tab(session, '.view-lumtra', '广告')
        await scrolls(session, '.view-lumtra .lumtra-tabs .arco-tabs-content-item-active')
        const ads = () => session.run(`return [...document.querySelectorAll('.view-lumtra .ad-entry')]
          .map((entry) => entry.textContent.trim().split(/\\s/)[0])`)
        const ad_remove = entry_icon('.view-lumtra .ad-entry', '.ad-remove')
        await click_icon(session, ad_remove, 'ad2.')
        await wait_until(session, `return document.querySelectorAll('.view-lumtra .ad-entry').length === ${rows - 1}`,
          'the ad removed')
        const button = await wait_until(session, `return ${ad_remove}`, 'the ad', { args: ['ad5.'] })
        const width = await session.run('return arguments[0].getBoundingClientRect().width', [button])
        await session.click_at(Object.values(button)[0], Math.floor(width / 2) - 3, 0)
        await wait_until(session, `return document.querySelectorAll('.view-lumtra .ad-entry').length === ${rows - 2}`,
          'the ad removed by a click at its right end')
        assert.deepEqual((await ads()).slice(0, 5), ['ad0.example.test', 'ad1.example.test', 'ad3.example.test',
          'ad4.example.test', 'ad6.example.test'])
        await save_window_picture(session, 'rows-ads.png')

        // The playlist's tables, the group table and then the list tab's: their scrollbar is the
        // library's own, drawn beside the action column.
        await click_css(session, '.nav-entry:nth-child(1)')
        await type_into(session, '.view-playlist .txt-header input', `${fixture.base}/rows/list.txt`)
        await click_css(session, '.view-playlist .load-button')
        await wait_until(session, `return !document.querySelector('.view-playlist .busy-overlay') &&
          document.querySelectorAll('.view-playlist .group-entry').length === 1`, 'the loaded group')
        await click_css(session, '.view-playlist .group-entry')
        const tables = [['分组管理', '.txt-group'], [`列表 0 / ${rows - 1}`, '.list-table']]
        const text = (n) => `/live/${n}.mp4`
        for (const [title, pane] of tables) {
          if (title !== '分组管理') await open_tab(session, '.view-playlist', title)
          const body = `.view-playlist ${pane} .line-table-body`
          await scrolls(session, body)
          const line_rows = `.view-playlist ${pane} tbody tr`
          const gone = title === '分组管理' ? 3 : 4
          await click_icon(session, entry_icon(line_rows, '.act-delete'), text(gone))
          await wait_until(session, `return !${entry_icon(line_rows, '.act-delete')}`,
            `${title}: the row removed`, { args: [text(gone)] })
          if (title === '分组管理') continue
          await click_icon(session, entry_icon(line_rows, '.act-check'), text(7))
          await wait_until(session, `return document.querySelector('.view-playlist .arco-tabs-tab')
            .textContent.trim() === '列表 1 / ${rows - 2}'`, 'the row checked', { tries: 400 })
          assert.ok(fixture.asked.includes('/live/7.mp4'), 'the checked row was asked')
        }
        await save_window_picture(session, 'rows-playlist.png')
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['a large playlist and a large configuration: load, remove one entry each, publish', async () => {
    const groups = 100
    const per_group = 100
    const sites = 5000
    const fixture = await fixture_server((port) => {
      const base = `http://127.0.0.1:${port}`
      const lines = []
      for (let g = 0; g < groups; g++) {
        lines.push(`分组${g},#genre#`)
        for (let c = 0; c < per_group; c++) lines.push(`频道${g}-${c},${base}/live/${g}/${c}.mp4`)
      }
      const configuration = {
        sites: Array.from({ length: sites }, (_, n) =>
          ({ key: `site${n}`, name: `站点${n}`, type: 3, api: `${base}/api/${n}`, searchable: 1 })),
        lives: Array.from({ length: 500 }, (_, n) => ({ name: `直播${n}`, type: 0, url: `${base}/tv/${n}.txt` })),
      }
      return {
        '/big/list.txt': lines.join('\n'),
        '/big/lumtra.json': [200, JSON.stringify(configuration), 'application/json'],
      }
    })
    const base = fixture.base
    // Generous waits: a slow machine may take a while for lists of this size.
    const slow = { tries: 2400 }
    try {
      await with_window(async (session) => {
        await type_into(session, '.view-playlist .txt-header input', `${base}/big/list.txt`)
        await click_css(session, '.view-playlist .load-button')
        await wait_until(session, `return !document.querySelector('.view-playlist .busy-overlay') &&
          document.querySelectorAll('.view-playlist .group-entry').length === ${groups}`, 'the loaded groups', slow)
        await session.click(await element_of(session,
          "return document.querySelector('.view-playlist .arco-tabs-tab')"))
        const gone = `${base}/live/0/1.mp4`
        await click_found(session, `
          return [...document.querySelectorAll('.view-playlist .list-table tbody tr')]
            .find((row) => row.textContent.includes(arguments[0]))?.querySelector('.act-delete')`,
        'the row to remove', { ...slow, args: [gone] })
        await wait_until(session, `return document.querySelector('.view-playlist .arco-tabs-tab')
          .textContent.trim() === '列表 0 / ${groups * per_group - 1}'`, 'the count after the removal', slow)
        await click_css(session, '.view-playlist .preview-button')
        await wait_until(session, "return document.querySelector('.txt-preview .preview-address')", 'the preview', slow)
        const published = (await get(`http://127.0.0.1:${PUBLISHING_PORT}/playlist.txt`)).body.split('\n')
        assert.equal(published.length, groups * (per_group + 1) - 1)
        assert.deepEqual(published.slice(0, 3), ['分组0,#genre#', `频道0-0,${base}/live/0/0.mp4`, `频道0-2,${base}/live/0/2.mp4`])
        assert.equal(published.at(-1), `频道${groups - 1}-${per_group - 1},${base}/live/${groups - 1}/${per_group - 1}.mp4`)
        assert.ok(!published.some((line) => line.endsWith(gone)), 'the removed line is gone')
        await close_modal(session, '预览')

        await load_configuration(session, `${base}/big/lumtra.json`)
        const counts = "document.querySelector('.view-lumtra .tab-vod .list-counts')?.textContent"
        await wait_until(session, `return !document.querySelector('.view-lumtra .busy-overlay') &&
          ${counts} === ' 总计：${sites}, 已检查: 0, 有效:0'`, 'the loaded sites', slow)
        await click_found(session, `
          return [...document.querySelectorAll('.view-lumtra .vod-entry')]
            .find((entry) => entry.textContent.includes('接口名称：站点1接口类型'))?.querySelector('.entry-remove')`,
        'the site to remove', slow)
        await wait_until(session, `return ${counts} === ' 总计：${sites - 1}, 已检查: 0, 有效:0'`,
          'the count after the removal', slow)
        await wait_idle(session, '.view-lumtra')
        await click_css(session, '.view-lumtra .lumtra-preview')
        await wait_until(session, "return document.querySelector('.preview-address')", 'the preview', slow)
        const served = JSON.parse((await get(`http://127.0.0.1:${PUBLISHING_PORT}/lumtra.json`)).body)
        assert.equal(served.sites.length, sites - 1)
        assert.deepEqual(served.sites.slice(0, 3).map((entry) => entry.key), ['site0', 'site2', 'site3'])
        assert.equal(served.sites.at(-1).key, `site${sites - 1}`)
        assert.equal(served.lives.length, 500)
        await close_modal(session, '预览')
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['a large configuration: a site removed and " 检测 " within one frame, covered until the statuses show', async () => {
    const sites = 5000
    // Built once: the server asks for its routes at every request, and the sites' own addresses
    // answer 404 from here.
    let configuration
    const fixture = await fixture_server((port) => {
      configuration ??= JSON.stringify({
        sites: Array.from({ length: sites }, (_, n) =>
          ({ key: `site${n}`, name: `站点${n}`, type: 3, api: `http://127.0.0.1:${port}/api/${n}`, searchable: 1 })),
        lives: [],
      })
      return { '/big/lumtra.json': [200, configuration, 'application/json'] }
    })
    const slow = { tries: 2400 }
    // The settings file the window keeps in the test's data folder, as a parsed configuration.
    const stored_source = () => {
      for (const folder of readdirSync(data_home)) {
        const file = path.join(data_home, folder, '.settings.dat')
        if (existsSync(file)) return JSON.parse(JSON.parse(readFileSync(file, 'utf8')).LUMTRA_SOURCE ?? 'null')
      }
      return null
    }
    try {
      await with_window(async (session) => {
        await load_configuration(session, `${fixture.base}/big/lumtra.json`)
        const counts = "document.querySelector('.view-lumtra .tab-vod .list-counts')?.textContent"
        await wait_until(session, `return !document.querySelector('.view-lumtra .busy-overlay') &&
          ${counts} === ' 总计：${sites}, 已检查: 0, 有效:0'`, 'the loaded sites', slow)
        await wait_until(session, `return [...document.querySelectorAll('.view-lumtra .vod-entry')]
          .some((entry) => entry.textContent.includes('接口名称：站点1接口类型'))`, 'the site to remove', slow)

        // One script, so both clicks land in one frame. From then on every frame, and every
        // change of the view's children, must find the overlay over the whole view until the
        // statuses are in the counts.
        await session.run(`
          const view = document.querySelector('.view-lumtra')
          const watch = { frames: 0, gaps: [], shown: false }
          window.__lumtra_cover = watch
          const look = (when) => {
            if (watch.shown) return
            if (!view.querySelector('.tab-vod .list-counts').textContent.includes('已检查: 0,')) {
              watch.shown = true
              children.disconnect()
              return
            }
            const overlay = view.querySelector(':scope > .busy-overlay')?.getBoundingClientRect()
            const area = view.getBoundingClientRect()
            const covers = overlay && overlay.x === area.x && overlay.y === area.y &&
              overlay.width === area.width && overlay.height === area.height
            // The first few are enough to tell when the overlay went.
            if (!covers && watch.gaps.length < 5) watch.gaps.push(when + ' at ' + Math.round(performance.now()) + ' ms')
          }
          const children = new MutationObserver(() => look('a change'))
          children.observe(view, { childList: true })
          const frame = () => {
            look('frame ' + watch.frames++)
            if (!watch.shown) requestAnimationFrame(frame)
          }
          const entry = [...view.querySelectorAll('.vod-entry')]
            .find((entry) => entry.textContent.includes('接口名称：站点1接口类型'))
          entry.querySelector('.entry-remove').click()
          view.querySelector('.vod-check').click()
          requestAnimationFrame(frame)`)
        await wait_until(session, `return [...document.querySelectorAll('.arco-modal')]
          .some((m) => m.querySelector('.arco-modal-title')?.textContent.trim() === '检测完成')`,
        'the check result dialog', slow)
        const watch = await session.run('return window.__lumtra_cover')
        assert.ok(watch.shown, 'the statuses show')
        assert.ok(watch.frames > 0, 'frames were watched')
        assert.deepEqual(watch.gaps, [], 'the overlay covered the view until the statuses showed')
        await close_modal(session, '检测完成')
        await wait_idle(session, '.view-lumtra')
        assert.match(await session.run(`return ${counts}`), new RegExp(`^ 总计：${sites - 1}, 已检查: ${sites - 1}, `))
        const keys = await session.run(`return [...document.querySelectorAll('.view-lumtra .vod-entry')]
          .slice(0, 3).map((entry) => entry.textContent.match(/接口名称：(站点\\d+)接口类型/)?.[1])`)
        assert.deepEqual(keys, ['站点0', '站点2', '站点3'])
        // The file holds the checked sites without the removed one.
        let stored
        for (let i = 0; i < 200; i++) {
          stored = stored_source()
          if (stored?.sites.every((site) => site.status)) break
          await sleep(50)
        }
        assert.equal(stored.sites.length, sites - 1)
        assert.ok(stored.sites.every((site) => site.status), 'every stored site has its status')
        assert.ok(!stored.sites.some((site) => site.key === 'site1'), 'the removed site stays removed')
      })
    } finally {
      fixture.server.close()
    }
  }],
]

let passed = 0
let failed = 0
// E2E_ONLY=text runs only the tests whose name holds that text.
const only = process.env.E2E_ONLY
for (const [name, run] of tests) {
  if (only && !name.includes(only)) continue
  try {
    await run()
    passed++
    console.log(`ok - ${name}`)
  } catch (error) {
    failed++
    console.log(`not ok - ${name}\n  ${String(error.stack ?? error).split('\n').join('\n  ')}`)
  }
}
driver.stop()
rmSync(data_home, { recursive: true, force: true })
for (const shot of shots) console.log(`screenshot: ${shot}`)
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed ? 1 : 0)
