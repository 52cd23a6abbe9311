import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import {
  formatMoney,
  formatMoneyGrouped,
  formatYuan,
  formatYuanGrouped,
  yuanToCents,
} from './money'
import MoneyInput from './MoneyInput.vue'

describe('formatMoneyGrouped / formatYuanGrouped', () => {
  it.each([
    [7488879190, '¥74,888,791.90'],
    [100000, '¥1,000.00'],
    [99999, '¥999.99'],
    [5, '¥0.05'],
    [-123456789, '¥-1,234,567.89'],
    [null, '¥0.00'],
  ])('formatMoneyGrouped(%j) is %s', (cents, text) => {
    expect(formatMoneyGrouped(cents)).toBe(text)
  })

  it('groups chart yuan the same way', () => {
    expect(formatYuanGrouped(74888791.9)).toBe('¥74,888,791.90')
    expect(formatYuanGrouped(0.1 + 0.2)).toBe('¥0.30')
  })
})

describe('formatYuan / formatMoney', () => {
  it.each([
    [12345, '123.45'],
    [5, '0.05'],
    [-250, '-2.50'],
    [0, '0.00'],
    ['', '0.00'],
    [null, '0.00'],
    [undefined, '0.00'],
    ['9900', '99.00'],
    ['abc', '0.00'],
  ])('formatYuan(%j) is %s', (cents, text) => {
    expect(formatYuan(cents)).toBe(text)
    expect(formatMoney(cents)).toBe('¥' + text)
  })
})

describe('yuanToCents', () => {
  it.each([
    [12.34, 1234],
    [0.125, 13],
    [1.005, 101],
    [0.07, 7],
    [99999999, 9999999900],
    [0, 0],
    [null, 0],
  ])('%s yuan is %s cents', (yuan, cents) => {
    expect(yuanToCents(yuan)).toBe(cents)
  })
})

describe('MoneyInput', () => {
  /** Mounted the way v-model binds it: every update flows back as the prop. */
  function mountBound(modelValue: number | null) {
    const wrapper = mount(MoneyInput, {
      props: {
        modelValue,
        'onUpdate:modelValue': (cents: number) => wrapper.setProps({ modelValue: cents }),
      },
      global: { plugins: [ElementPlus] },
    })
    return wrapper
  }

  it('shows the cent value as yuan with two decimals', () => {
    expect(mountBound(1234).find('input').element.value).toBe('12.34')
    expect(mountBound(null).find('input').element.value).toBe('0.00')
  })

  it.each([
    ['0.125', 13, '0.13'],
    ['12.34', 1234, '12.34'],
    ['7', 700, '7.00'],
  ])('typing %s stores %s cents and shows %s', async (typed, cents, shown) => {
    const wrapper = mountBound(0)
    const input = wrapper.find('input')
    await input.setValue(typed)
    await input.trigger('change')
    expect(wrapper.props('modelValue')).toBe(cents)
    expect(input.element.value).toBe(shown)
  })
})
