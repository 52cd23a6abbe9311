// Form rules for the password fields of the account screens: 6 to 32 characters without
// white space, and a confirmation that repeats the password.
import type { FormItemRule } from 'element-plus'

type Check = (rule: unknown, value: string, callback: (error?: Error) => void) => void

/** The problem with a password, or "" when it is acceptable; `required` names the empty case. */
export function passwordProblem(value: string, required: string): string {
  if (!value) return required
  if (/\s/.test(value)) return '密码不能包含空格'
  const length = [...value].length
  if (length < 6 || length > 32) return '密码长度需为 6-32 位'
  return ''
}

function check(problem: (value: string) => string): Check {
  return (_rule, value, callback) => {
    const text = problem(value ?? '')
    callback(text ? new Error(text) : undefined)
  }
}

export function passwordRule(required: string): FormItemRule[] {
  return [{ validator: check((v) => passwordProblem(v, required)), trigger: 'blur' }]
}

/** The confirmation of the password that `password` reads. */
export function confirmRule(required: string, password: () => string): FormItemRule[] {
  return [
    {
      validator: check((v) => (!v ? required : v !== password() ? '两次输入的密码不一致' : '')),
      trigger: 'blur',
    },
  ]
}

/** The problem with a new user name, or "". */
export function usernameProblem(value: string): string {
  const name = value.trim()
  if (!name) return '请输入用户名'
  if (/\s/.test(name)) return '用户名不能包含空格'
  if ([...name].length > 32) return '用户名长度不能超过 32 位'
  return ''
}

export const usernameRule: FormItemRule[] = [{ validator: check(usernameProblem), trigger: 'blur' }]
