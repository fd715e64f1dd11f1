// One row of a playlist table. Its props stay the same objects while its line is unchanged, so a
// change elsewhere in the list (a removal, a check of other lines) does not redraw it.
import { defineComponent, h, type PropType, type Slots } from 'vue'
import { Checkbox } from '@arco-design/web-vue'
import type { LineColumn } from './line-table.vue'
import type { PlaylistLine } from './store'

export default defineComponent({
  name: 'line-row',
  props: {
    line: { type: Object as PropType<PlaylistLine>, required: true },
    columns: { type: Array as PropType<LineColumn[]>, required: true },
    checked: { type: Boolean, required: true },
    // The table's cell slots, one per column key, given { line }.
    cells: { type: Object as PropType<Slots>, required: true },
    toggle: {
      type: Function as PropType<(line: PlaylistLine, on: boolean) => void>,
      required: true,
    },
  },
  setup(props) {
    return () =>
      h('tr', { class: ['line-row arco-table-tr', { 'arco-table-tr-checked': props.checked }] }, [
        h('td', { class: 'arco-table-td arco-table-operation arco-table-checkbox' }, [
          h('span', { class: 'arco-table-cell' }, [
            h(Checkbox, {
              modelValue: props.checked,
              onChange: (on: unknown) => props.toggle(props.line, !!on),
            }),
          ]),
        ]),
        ...props.columns.map((column) =>
          h('td', { key: column.key, class: 'arco-table-td' }, [
            h('span', { class: 'arco-table-cell arco-table-cell-align-left' }, [
              h(
                'span',
                {
                  class: [
                    'arco-table-td-content',
                    { 'arco-table-text-ellipsis': column.ellipsis },
                  ],
                },
                props.cells[column.key]?.({ line: props.line }),
              ),
            ]),
          ]),
        ),
      ])
  },
})
