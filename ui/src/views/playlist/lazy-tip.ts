// A tooltip that costs nothing until the pointer first reaches its element: rows carry several
// tooltips each, and creating them all up front made every page of a long list slow to draw.
// `truncated` shows it only while the element's text does not fit, like the library's own cells.
import { cloneVNode, defineComponent, h, ref, type PropType, type VNode } from 'vue'
import { Tooltip } from '@arco-design/web-vue'

// The library's default delay before a tooltip shows.
const SHOW_DELAY_MS = 100

export default defineComponent({
  name: 'lazy-tip',
  props: {
    content: { type: String, required: true },
    position: { type: String as PropType<'top' | 'left' | 'bottom' | 'right'>, default: 'top' },
    contentClass: { type: String, default: undefined },
    truncated: { type: Boolean, default: false },
  },
  setup(props, { slots }) {
    const armed = ref(false)
    let timer: ReturnType<typeof setTimeout> | undefined

    // Arming puts the tooltip around the element and so makes the element anew. That waits for
    // the tooltip's own show delay, and a press in between calls it off: a click whose press and
    // release landed on two different elements would be lost.
    function arm(event: MouseEvent) {
      const element = event.currentTarget as HTMLElement
      if (props.truncated && element.scrollWidth <= element.clientWidth) return
      timer = setTimeout(() => (armed.value = true), SHOW_DELAY_MS)
    }

    function disarm() {
      clearTimeout(timer)
    }

    return () => {
      const child = slots.default?.()[0] as VNode
      if (!armed.value) {
        return cloneVNode(child, { onMouseenter: arm, onMouseleave: disarm, onMousedown: disarm })
      }
      return h(
        Tooltip,
        {
          content: props.content,
          position: props.position,
          contentClass: props.contentClass,
          defaultPopupVisible: true,
          mouseEnterDelay: 0,
        },
        () => child,
      )
    }
  },
})
