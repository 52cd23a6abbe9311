// Entries of the shared choice (ChoiceSelect): a value and the text shown and searched.
export interface Choice {
  value: number | string
  label: string
}

/** Choices for a plain list of names (anchors, categories): each name is its own value. */
export function nameChoices(names: readonly string[]): Choice[] {
  return names.map((name) => ({ value: name, label: name }))
}
