// Keys for list entries by object identity, kept beside the configuration and never written into
// it: removing one entry leaves the elements of all the others in place.
const ids = new WeakMap<object, number>()
let last_id = 0

export function identity(entry: object): number {
  let id = ids.get(entry)
  if (id === undefined) {
    id = ++last_id
    ids.set(entry, id)
  }
  return id
}
