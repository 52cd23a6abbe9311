import { afterEach, describe, expect, it, vi } from 'vitest'
import { createApp } from 'vue'
import { mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import { ApiError } from '@/api/client'
import { alreadyShown, installErrorPolicy } from './errorPolicy'
import { installSelectOnFocus } from './selectOnFocus'
import MoneyInput from './MoneyInput.vue'

describe('installSelectOnFocus', () => {
  let remove = () => {}
  afterEach(() => {
    remove()
    document.body.innerHTML = ''
  })

  function numberBoxes() {
    remove = installSelectOnFocus(document)
    const wrapper = mount(MoneyInput, {
      props: { modelValue: 6900 },
      global: { plugins: [ElementPlus] },
      attachTo: document.body,
    })
    const money = wrapper.find('.el-input-number input').element as HTMLInputElement
    const plain = document.body.appendChild(document.createElement('input'))
    plain.value = 'note'
    return { money, plain }
  }

  // The number box is an input of type number, whose selection jsdom does not keep: the test
  // watches select() instead (the e2e test types over the selected value in Chromium).
  it('selects the whole number on focus and leaves other inputs alone', () => {
    const { money, plain } = numberBoxes()
    const selected: HTMLInputElement[] = []
    const spy = vi.spyOn(HTMLInputElement.prototype, 'select').mockImplementation(function (
      this: HTMLInputElement,
    ) {
      selected.push(this)
    })
    money.focus()
    plain.focus()
    spy.mockRestore()
    expect(money.value).toBe('69.00')
    expect(selected).toEqual([money])
  })

  // True when the click's mouseup keeps the selection (its default, placing the caret, is
  // cancelled).
  function click(input: HTMLInputElement, focuses: boolean) {
    input.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    if (focuses) input.focus()
    const up = new MouseEvent('mouseup', { bubbles: true, cancelable: true })
    input.dispatchEvent(up)
    return up.defaultPrevented
  }

  it('keeps the selection through the first click since the box got the focus', () => {
    const { money, plain } = numberBoxes()
    // Focused by the click itself, then a second click places the caret as usual.
    expect([click(money, true), click(money, false)]).toEqual([true, false])
    // Focused by the program (the next field after a choice), then clicked into.
    plain.focus()
    money.focus()
    expect([click(money, false), click(money, false)]).toEqual([true, false])
    // A click elsewhere in between ends it.
    plain.focus()
    money.focus()
    click(plain, false)
    expect(click(money, false)).toBe(false)
  })
})

describe('installErrorPolicy', () => {
  it('ends shown API failures quietly and reports everything else', () => {
    const app = createApp(MoneyInput)
    const target = new EventTarget() as unknown as Window
    installErrorPolicy(app, target)
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})

    const rejection = (reason: unknown) => {
      const event = new Event('unhandledrejection', { cancelable: true })
      Object.assign(event, { reason })
      target.dispatchEvent(event)
      return event.defaultPrevented
    }
    expect(rejection(new ApiError('库存不足', 1))).toBe(true)
    expect(rejection(new ApiError('未显示', 1, false))).toBe(false)
    expect(rejection(new TypeError('x is undefined'))).toBe(false)

    app.config.errorHandler!(new ApiError('库存不足', 1), null, 'component event handler')
    expect(logged).not.toHaveBeenCalled()
    const fault = new TypeError('x is undefined')
    app.config.errorHandler!(fault, null, 'render function')
    expect(logged).toHaveBeenCalledWith('[render function]', fault)
    logged.mockRestore()

    expect([alreadyShown(new ApiError('a', 401)), alreadyShown('text')]).toEqual([true, false])
  })
})
