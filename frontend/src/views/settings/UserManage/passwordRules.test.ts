import { describe, expect, it } from 'vitest'
import { passwordProblem, usernameProblem } from './passwordRules'

describe('account form rules', () => {
  it.each([
    ['', '请输入新密码'],
    ['abc de1', '密码不能包含空格'],
    ['abcdef\t', '密码不能包含空格'],
    ['12345', '密码长度需为 6-32 位'],
    ['x'.repeat(33), '密码长度需为 6-32 位'],
    ['123456', ''],
    ['密码密码密码', ''],
    ['x'.repeat(32), ''],
  ])('password %j gives %j', (value, problem) => {
    expect(passwordProblem(value, '请输入新密码')).toBe(problem)
  })

  it.each([
    ['  ', '请输入用户名'],
    ['li si', '用户名不能包含空格'],
    ['名'.repeat(33), '用户名长度不能超过 32 位'],
    [' 名'.padEnd(33, 'a') + ' ', ''],
  ])('user name %j gives %j', (value, problem) => {
    expect(usernameProblem(value)).toBe(problem)
  })
})
