import { createApp } from 'vue'
import { createPinia } from 'pinia'
import ArcoVue, { Message, Notification } from '@arco-design/web-vue'
import ArcoVueIcon from '@arco-design/web-vue/es/icon'
import 'normalize.css'
import '@arco-design/web-vue/dist/arco.css'
import './style.css'
import App from './App.vue'

const app = createApp(App)
// Toasts and notifications are created outside the component tree; give them the app's context.
Message._context = app._context
Notification._context = app._context
app.use(ArcoVue)
app.use(createPinia())
app.use(ArcoVueIcon)
app.mount('#app')
