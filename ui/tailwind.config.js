/** @type {import('tailwindcss').Config} */
export default {
  content: ['./index.html', './src/**/*.{vue,ts}'],
  // normalize.css does the resetting; Tailwind's own reset would fight the component library.
  corePlugins: { preflight: false },
  theme: { extend: {} },
  plugins: [],
}
