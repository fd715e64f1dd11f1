// What every end-to-end test shares: the program, the driver session, the bridge, fixtures and
// small steps a user takes in the window. Loaded by e2e.mjs, which run.sh starts under Xvfb.
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs'
import http from 'node:http'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { Driver, free_port, sleep } from './webdriver.mjs'
export { free_port, sleep }

export const [build, out] = process.argv.slice(2)
export const program = path.resolve(build, 'src/lumtra-feeder')
export const invoke_tool = path.resolve(build, 'tools/lumtra-invoke/lumtra-invoke')
export const PUBLISHING_PORT = 8090

export const data_home = mkdtempSync(path.join(os.tmpdir(), 'lumtra-e2e-'))
export let driver
try {
  driver = await Driver.start({ ...process.env, XDG_DATA_HOME: data_home })
} catch (error) {
  console.log(`not ok - start WebKitWebDriver\n  ${error}\n0 passed, 1 failed`)
  process.exit(1)
}

// One window at a time: each test opens the program and closes it again.
export async function with_window(body, { port_taken = false } = {}) {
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
export async function wait_for_page(session) {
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
export async function page_call(session, kind, name, args = {}) {
  const text = await session.run_async(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.lumtra.postMessage(arguments[0]).then(done, (e) => done(String(e)))`,
    [{ kind, name, args }],
  )
  return JSON.parse(text)
}

// The same command through the command-line driver (it exits 1 on a rejection).
export function native_call(name, args) {
  const output = spawnSync(invoke_tool, [name, JSON.stringify(args)]).stdout.toString().trim()
  return JSON.parse(output.split('\n').at(-1))
}

export function x_window_title() {
  const tree = execFileSync('xwininfo', ['-root', '-tree']).toString()
  return tree.match(/"(Lumtra Feeder)": \("lumtra-feeder"/)?.[1]
}

export function get(url) {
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

export function try_listen(port, handler) {
  const server = net.createServer(handler)
  return new Promise((resolve) => {
    server.once('error', () => resolve(null))
    server.listen(port, '127.0.0.1', () => resolve(server))
  })
}

// Takes the publishing port once the last window (and its web processes) let go of it.
export async function hold_publishing_port(handler = () => {}) {
  for (let i = 0; i < 100; i++) {
    const server = await try_listen(PUBLISHING_PORT, handler)
    if (server) return server
    await sleep(100)
  }
  throw new Error(`port ${PUBLISHING_PORT} stays taken`)
}

export async function wait_publishing_port_free() {
  const server = await hold_publishing_port()
  await new Promise((resolve) => server.close(resolve))
}

export const LINK_PAGE =
  '\n    <ul>\n' +
  '    <a target=_blank href=/playlist.txt>playlist.txt</a><br>\n' +
  '    <a target=_blank href=/playlist.m3u>playlist.m3u</a><br>\n' +
  '    <a target=_blank href=/playlist.m3u8>playlist.m3u8</a><br>\n' +
  '    <a target=_blank href=/lumtra.json>lumtra.json</a>\n' +
  '    </ul>\n    '

// Polls `script` in the page until it answers something truthy (at most `tries` × 50 ms).
export async function wait_until(session, script, what, { args = [], tries = 200 } = {}) {
  let last
  for (let i = 0; i < tries; i++) {
    last = await session.run(script, args)
    if (last) return last
    await sleep(50)
  }
  throw new Error(`waited in vain for ${what}`)
}

// The element the script returns, as a WebDriver element id.
export async function element_of(session, script, args = []) {
  const element = await session.run(script, args)
  if (!element) throw new Error(`no element: ${script}`)
  return Object.values(element)[0]
}

// Resolves once the page has drawn what it laid out.
export const next_frame = (session) =>
  session.run_async('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))')

// Clicks like a user: an element that the page is still laying out is tried again for a while.
export async function click_css(session, css) {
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
export async function click_found(session, script, what, { args = [], tries = 200 } = {}) {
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
export async function type_into(session, css, text) {
  const input = await session.find(css)
  await session.click(input)
  await session.send_keys(input, '\uE009a\uE000')
  await session.send_keys(input, text)
  const value = await session.run('return document.querySelector(arguments[0]).value', [css])
  assert.equal(value, text, `the text typed into ${css}`)
}

export const wait_idle = (session, view) =>
  wait_until(session, `return !document.querySelector('${view} .busy-overlay')`, 'the busy overlay to go')

export const toast_shown = (session, text) =>
  wait_until(session, `return [...document.querySelectorAll('.arco-message')]
                         .some((toast) => toast.textContent.includes(arguments[0]))`,
  `the toast ${text}`, { args: [text] })

// Opens the configuration view and starts " 加载 " of `address`.
export async function load_configuration(session, address) {
  await click_css(session, '.nav-entry:nth-child(2)')
  await type_into(session, '.lumtra-uri input', address)
  await click_css(session, '.lumtra-load')
}

export const GROUP_ENTRIES = `return [...document.querySelectorAll('.view-playlist .group-entry')]
  .map((entry) => entry.textContent.trim()).join('|')`
export const group_entries = (session) => session.run(GROUP_ENTRIES)

// Loads `address` into the playlist view and waits until its groups read `groups`.
export async function load_playlist(session, address, groups) {
  await type_into(session, '.view-playlist .txt-header input', address)
  await click_css(session, '.view-playlist .load-button')
  await wait_until(session, `${GROUP_ENTRIES} === arguments[0]`, `the groups ${groups}`, { args: [groups] })
  await wait_idle(session, '.view-playlist')
}

// The text of the settings file the window keeps in the test's data folder, or null.
export function settings_file() {
  for (const folder of readdirSync(data_home)) {
    const file = path.join(data_home, folder, '.settings.dat')
    if (existsSync(file)) return readFileSync(file, 'utf8')
  }
  return null
}

// Clicks the tab titled `title` in the view `view`.
export function open_tab(session, view, title) {
  return click_found(session, `
    return [...document.querySelectorAll('${view} .arco-tabs-tab')].find((tab) => tab.textContent.trim() === arguments[0])`,
  `the tab ${title}`, { args: [title] })
}

// Clicks a dialog's "确定" once it has finished opening, and waits until it is gone.
export async function close_modal(session, title) {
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
export async function save_window_picture(session, name) {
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
export const shots = [path.resolve(out, 'window.png')]

// A loopback server for the views' sources: each path answers what `routes` holds for it
// (a status and a body, or a body for 200), everything else 404. It logs the paths asked for.
export async function fixture_server(routes) {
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
