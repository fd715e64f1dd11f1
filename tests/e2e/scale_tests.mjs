// End-to-end tests of both views with long lists and large sources.
import assert from 'node:assert/strict'
import http from 'node:http'
import {
  out,
  PUBLISHING_PORT,
  with_window,
  get,
  wait_until,
  element_of,
  click_css,
  click_found,
  type_into,
  wait_idle,
  toast_shown,
  load_configuration,
  open_tab,
  close_modal,
  save_window_picture,
  fixture_server,
  sleep,
} from './harness.mjs'

export const tests = [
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

]
