// End-to-end tests of the configuration view.
import assert from 'node:assert/strict'
import http from 'node:http'
import path from 'node:path'
import {
  PUBLISHING_PORT,
  data_home,
  with_window,
  get,
  wait_until,
  click_css,
  wait_idle,
  toast_shown,
  load_configuration,
  close_modal,
  save_window_picture,
  fixture_server,
  free_port,
  sleep,
  settings_file,
} from './harness.mjs'

export const tests = [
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
    // The stored configuration, parsed.
    const stored_source = () => JSON.parse(JSON.parse(settings_file() ?? '{}').LUMTRA_SOURCE ?? 'null')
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
