// End-to-end tests of the playlist view.
import assert from 'node:assert/strict'
import http from 'node:http'
import path from 'node:path'
import {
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
  open_tab,
  close_modal,
  save_window_picture,
  fixture_server,
  sleep,
  GROUP_ENTRIES,
  load_playlist,
} from './harness.mjs'

// Answers "确定" to the question `text` once its dialog has finished opening.
async function confirm_question(session, text) {
  const ok = await wait_until(session, `
    const modal = [...document.querySelectorAll('.arco-modal')].find((m) =>
      m.getClientRects().length > 0 && m.querySelector('.arco-modal-body')?.textContent.includes(arguments[0]))
    const container = modal?.closest('.arco-modal-container')
    if (!container || container.getAnimations({ subtree: true }).length > 0) return null
    if (container.querySelector('[class*="-enter-"]')) return null
    return [...modal.querySelectorAll('.arco-modal-footer button')].find((b) => b.textContent.trim() === '确定')`,
  `the question ${text}`, { args: [text] })
  await session.click(Object.values(ok)[0])
  await wait_until(session, `return ![...document.querySelectorAll('.arco-modal')].some((m) =>
      m.getClientRects().length > 0 && m.querySelector('.arco-modal-body')?.textContent.includes(arguments[0]))`,
  `the question ${text} to close`, { args: [text] })
}

// Opens a group of the group tab and answers the channel names its table shows.
async function group_channels(session, name) {
  await click_found(session, `return [...document.querySelectorAll('.view-playlist .group-entry')]
    .find((entry) => entry.textContent.trim().startsWith(arguments[0] + '('))`, `the group ${name}`,
  { args: [name] })
  return wait_until(session, `
    const chosen = document.querySelector('.view-playlist .group-entry.bg-blue-100')
    if (!chosen?.textContent.trim().startsWith(arguments[0] + '(')) return null
    return [...document.querySelectorAll('.view-playlist .group-table tbody tr.line-row .line-name')]
      .map((cell) => cell.textContent.trim()).join(' ')`, `the lines of ${name}`, { args: [name] })
}

export const tests = [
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

  ['playlist view: a ticked header of the list tab deletes only itself', async () => {
    const text = '央视,#genre#\nCCTV-1,http://127.0.0.1:9/1\n卫视,#genre#\n湖南,http://127.0.0.1:9/2\n' +
      '地方,#genre#\n北京,http://127.0.0.1:9/1'
    const fixture = await fixture_server(() => ({ '/lists/tv.txt': text }))
    try {
      await with_window(async (session) => {
        await load_playlist(session, `${fixture.base}/lists/tv.txt`, '央视(1)|卫视(1)|地方(1)')
        await open_tab(session, '.view-playlist', '列表 0 / 3')
        const row_of = (name) => `return [...document.querySelectorAll('.view-playlist .list-table tbody tr.line-row')]
          .find((row) => row.querySelector('.line-name')?.textContent.trim() === '${name}')`
        // The tab's content may still be sliding in under something else: try the box again then.
        for (let i = 0; ; i++) {
          try {
            await click_found(session, `${row_of('卫视')}?.querySelector('.arco-checkbox-icon')`, 'the box of 卫视')
            break
          } catch (error) {
            if (error.code !== 'element click intercepted' || i === 40) throw error
            await sleep(100)
          }
        }
        const checked = await wait_until(session, `
          const rows = [...document.querySelectorAll('.view-playlist .list-table tbody tr.line-row')]
          if (!rows.some((row) => row.classList.contains('arco-table-tr-checked'))) return null
          return rows.filter((row) => row.classList.contains('arco-table-tr-checked'))
            .map((row) => row.querySelector('.line-name').textContent.trim())`, 'the ticked row')
        assert.deepEqual(checked, ['卫视'])
        await click_css(session, '.view-playlist .remove-selected')
        await confirm_question(session, '确定要删除选中项吗')
        await toast_shown(session, '删除完成')
        await open_tab(session, '.view-playlist', '分组管理')
        await wait_until(session, `${GROUP_ENTRIES} === '央视(2)|地方(1)'`, 'the two groups left')
        assert.equal(await group_channels(session, '央视'), 'CCTV-1 湖南')
        assert.equal(await group_channels(session, '地方'), '北京')
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['playlist view: a repeated group header and a merge keep each channel in its named group', async () => {
    const fixture = await fixture_server(() => ({
      '/lists/twice.txt': '影视,#genre#\n电影一,http://127.0.0.1:9/m1\n音乐,#genre#\n歌一,http://127.0.0.1:9/s1\n' +
        '影视,#genre#\n电影二,http://127.0.0.1:9/m2\n音乐,#genre#\n歌二,http://127.0.0.1:9/s2\n' +
        '电影一,http://127.0.0.1:9/m1',
      '/lists/other.txt': '卫视,#genre#\n湖南,http://127.0.0.1:9/t1\n影视,#genre#\n电影三,http://127.0.0.1:9/m3\n' +
        '歌一,http://127.0.0.1:9/s1',
    }))
    try {
      await with_window(async (session) => {
        await load_playlist(session, `${fixture.base}/lists/twice.txt`, '影视(2)|音乐(2)')
        assert.equal(await group_channels(session, '影视'), '电影一 电影二')
        assert.equal(await group_channels(session, '音乐'), '歌一 歌二')

        await click_css(session, '.view-playlist .merge-button')
        await wait_until(session, "return document.querySelector('.merge-path input')", 'the merge dialog')
        await type_into(session, '.merge-path input', `${fixture.base}/lists/other.txt`)
        await close_modal(session, '合并新的直播源')
        await wait_until(session, `${GROUP_ENTRIES} === '影视(3)|音乐(2)|卫视(1)'`, 'the merged groups')
        await wait_idle(session, '.view-playlist')
        assert.equal(await group_channels(session, '影视'), '电影一 电影二 电影三')
        assert.equal(await group_channels(session, '音乐'), '歌一 歌二')
        assert.equal(await group_channels(session, '卫视'), '湖南')

        await click_css(session, '.view-playlist .preview-button')
        await wait_until(session, "return document.querySelector('.txt-preview .preview-address')", 'the preview')
        const published = await get(`http://127.0.0.1:${PUBLISHING_PORT}/playlist.txt`)
        assert.equal(published.body, [
          '影视,#genre#', '电影一,http://127.0.0.1:9/m1', '电影二,http://127.0.0.1:9/m2',
          '电影三,http://127.0.0.1:9/m3', '音乐,#genre#', '歌一,http://127.0.0.1:9/s1',
          '歌二,http://127.0.0.1:9/s2', '卫视,#genre#', '湖南,http://127.0.0.1:9/t1',
        ].join('\n'))
        await close_modal(session, '预览')
      })
    } finally {
      fixture.server.close()
    }
  }],

]
