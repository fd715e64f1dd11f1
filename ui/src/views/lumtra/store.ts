import { defineStore } from 'pinia'
import { ref } from 'vue'

export const use_lumtra_store = defineStore('lumtra', () => {
  const loading = ref(false)
  async function init() {}
  return { loading, init }
})
