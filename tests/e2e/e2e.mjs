// End-to-end tests of the real program: WebKitWebDriver starts it with --automation and drives
// its one window. Run under Xvfb by run.sh: node e2e.mjs BUILD_DIR OUT_DIR
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs'
import http from 'node:http'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { Driver, sleep } from './webdriver.mjs'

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

  ['progress events of a check reach the page in order', async () => {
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
        await sleep(200)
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
]

let passed = 0
let failed = 0
for (const [name, run] of tests) {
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
console.log(`screenshot: ${path.resolve(out, 'window.png')}`)
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed ? 1 : 0)
