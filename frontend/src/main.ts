// Boot: find the API, then install the interface kit and the routes and
// replace the static boot screen with the root view. A failed boot still
// mounts the root view, which then shows the start-up failure screen.
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import ElementPlus from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
import * as Icons from '@element-plus/icons-vue'
import 'element-plus/dist/index.css'
import '@/styles/index.css'

import App from './App.vue'
import { bootApi } from './boot'
import { setApiBase } from '@/api/client'
import { createAppRouter } from '@/router'
import { bootErrorKey } from '@/layout/bootError'
import { installDialogKeys } from '@/shared/dialogKeys'
import { installErrorPolicy } from '@/shared/errorPolicy'
import { installSelectOnFocus } from '@/shared/selectOnFocus'

async function boot() {
  const app = createApp(App)
  installErrorPolicy(app)
  installSelectOnFocus()
  installDialogKeys()
  app.use(createPinia())
  for (const [name, component] of Object.entries(Icons)) app.component(name, component)

  app.provide(bootErrorKey, await bootApi(setApiBase))

  app.use(createAppRouter())
  app.use(ElementPlus, { locale: zhCn })
  app.mount('#app')
}

void boot()
