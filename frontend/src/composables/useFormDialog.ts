// useFormDialog: one add/edit dialog with its form, the id being edited and
// the busy state of its save button.
//
//   const dialog = useFormDialog(() => ({ name: '', unit: '件', cost_price: 0 }))
//   dialog.openNew()               // title by dialog.editingId.value === 0
//   dialog.openEdit(row.id, { name: row.name, unit: row.unit, cost_price: row.cost_price })
//   <el-dialog v-model="dialog.visible.value"> <el-form ref="formRef" :model="dialog.form.value">
//   dialog.save(formRef.value, (form, id) => id ? updateProduct(id, form) : createProduct(form))
//     .then((saved) => saved && table.load())
//
// The form is rebuilt from the factory each time the dialog opens. `save`
// validates first, shows "保存成功" and closes on success, and keeps the dialog
// open with its input when the request fails.
import { ref, type Ref } from 'vue'
import { ElMessage, type FormInstance } from 'element-plus'

export function useFormDialog<F extends object>(blank: () => F) {
  const visible = ref(false)
  const editingId = ref(0)
  const form = ref(blank()) as Ref<F>
  const saving = ref(false)

  function openNew(preset: Partial<F> = {}) {
    editingId.value = 0
    form.value = { ...blank(), ...preset }
    visible.value = true
  }

  function openEdit(id: number, values: Partial<F>) {
    editingId.value = id
    form.value = { ...blank(), ...values }
    visible.value = true
  }

  function close() {
    visible.value = false
  }

  /** True when the form was valid and the request succeeded. */
  async function save(
    formRef: FormInstance | undefined,
    send: (form: F, id: number) => Promise<unknown>,
    successText = '保存成功',
  ): Promise<boolean> {
    if (saving.value) return false
    if (formRef) {
      const valid = await formRef.validate().catch(() => false)
      if (!valid) return false
    }
    saving.value = true
    try {
      await send(form.value, editingId.value)
      ElMessage.success(successText)
      visible.value = false
      return true
    } catch {
      return false
    } finally {
      saving.value = false
    }
  }

  return { visible, editingId, form, saving, openNew, openEdit, close, save }
}
