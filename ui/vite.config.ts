import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  build: {
    // One script and one stylesheet: the program embeds every file of dist.
    cssCodeSplit: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    // Stylesheets a test imports reach the document, so a test can read the sizes they give.
    css: { include: [/\.css$/] },
    // A view mounted in jsdom on a loaded machine can take seconds; a hang still fails.
    testTimeout: 20000,
  },
})
